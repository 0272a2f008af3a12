; BOOTSTRAP: the first stage that `pendrake --bootstrap` has typed into a
; CoCo with no DLOAD in its ROM (a CoCo 3, or Color BASIC alone). It asks
; pendrake for PENDRAKE as DLOADM does, with bit loops of its own timed as
; the ROM's for the DLOAD delay N at NVAL (a bit of 75 + 16 N cycles at
; 0.89 MHz, interrupts masked), retries a bad exchange as DLOAD does, puts
; the file's segment high in memory, clear of the typed program and its
; variables, and runs it from its first byte. A companion that starts with
; BRA over one byte ($20 $01) gets N in that byte, for its own command
; phase.
; It runs from the cassette buffer on into the line input buffer, keeps its
; variables in the name buffer below and the string stack's last two bytes
; (page 1, its direct page while it runs), its stack at the top of the line
; input buffer and its block buffer in the free RAM above BASIC's variables:
; BASIC uses none of them between the statements of a running program. It writes neither $E6/$E7 (HRMODE/HRWIDTH on a CoCo 3) nor the MMU,
; and calls only Color BASIC's own entry points.

MEMSIZ  EQU $0027
PIAOUT  EQU $FF20         ; bit 1: RS-232 out, 1 = mark
PIAIN   EQU $FF22         ; bit 0: RS-232 in, 1 = mark
SLOW    EQU $FFD8         ; 0.89 MHz on every CoCo
STKRST  EQU $AD33
BASOK   EQU $AC73
ERROR   EQU $AC46
IOERR   EQU 40            ; ?IO ERROR, as DLOAD's fifth failure
FMERR_  EQU 42            ; ?FM ERROR: PENDRAKE is no machine code
SUM     EQU $01D1
CNT     EQU $01D2
TRIES   EQU $01D3
BLK     EQU $01D4         ; block number (below 128: PENDRAKE is small)
PTR     EQU $01D5         ; where the next byte of the file goes
DEST    EQU $01D7         ; the byte before the segment
NVAL    EQU $01D9         ; the DLOAD delay N, poked by the typed program
BUFP    EQU $01CF         ; the block buffer: count, 128 data bytes, XOR
STACK   EQU $03D7

        SETDP $01
        ORG $01DA
START   ORCC #$50
        STA SLOW
        LDX <$1F          ; ARYEND: free RAM for the block buffer
        LDA #1
        TFR A,DP
        LDS #STACK
        STX BUFP
        JMP FREQ

; Receives a byte into A, as DLOAD does: a mark, then the start edge, the
; first sample 1.5 bits on, then one every 74 + 16 N cycles. 65,536 polls
; (1.3 s) without a byte fail the exchange.
RECV    LDY #0
RW1     LEAY -1,Y
        BEQ FAIL
        LDB PIAIN
        LSRB
        BCC RW1
RW2     LEAY -1,Y
        BEQ FAIL
        LDB PIAIN
        LSRB
        BCS RW2
        LDA #$80          ; a marker: out into carry after 8 bits
        BSR BITDLY
        LDB NVAL
        LSRB
        BSR BD
        BRA RS
RBIT    BSR BITDLY
RS      EXG X,X
        LDB PIAIN
        LSRB
        RORA
        BCC RBIT
        RTS

; 54 + 16 N cycles with its BSR; from BD, 16 + 16 B.
BITDLY  LDB NVAL
        ADDB #2
BD      EXG X,X
        BRN BD
        DECB
        BNE BD
        NOP
        NOP
        RTS

; A failed exchange: the line left to go quiet, then the step again at U,
; five tries in all; then the abort byte and ?IO ERROR (?FM for a file that
; is no machine code).
FAIL    LDS #STACK
        DEC TRIES
        BEQ ABORT
FLUSH   LDY #0
FL      LDB PIAIN
        LSRB
        BCC FLUSH
        LEAY -1,Y
        BNE FL
        JMP ,U
ABORT   LDA #IOERR
        BRA QUIT
FMERR   LDA #FMERR_
QUIT    STA CNT           ; the error, once the abort byte has gone
        LDA #$BC
        BSR SEND
        CLRA
        TFR A,DP
        JSR STKRST
        ANDCC #$AF
        LDB >CNT
        JMP ERROR

; Sends A and expects it echoed.
ECHO    PSHS A
        BSR SEND
        BSR RECV
        CMPA ,S+
        BNE FAIL
        RTS

; Receives $C8, then A - 1 bytes to X and their XOR; the XOR of all A is 0.
REPLY   STA CNT
        BSR RECV
        CMPA #$C8
        BNE FAIL
        CLR SUM
RPL     LBSR RECV
        STA ,X+
        EORA SUM
        STA SUM
        DEC CNT
        BNE RPL
        TSTA
        BNE FAIL
        RTS

; Sends A: at least a bit of mark (the stop bit before), the start bit, 8
; data bits LSB first, 75 + 16 N cycles a bit, then the stop bit. It returns
; as the stop bit starts, so that an answer at once is not missed.
SEND    BSR BITDLY
        LDY #9
        ANDCC #$FE        ; the start bit
SL      LDB #0            ; keeps C, the bit to send
        ROLB
        ASLB
        STB PIAOUT
        BSR BITDLY
        RORA
        LEAY -1,Y
        BNE SL
        LDB #2
        STB PIAOUT        ; the stop bit
        RTS

; A step of the exchange starts after its BSR STEP: five tries, a failure
; starts it again there.
STEP    LDU ,S
        LDA #5
        STA TRIES
        RTS

; The file request: $8A echoed, the name packet answered by $C8 and the
; file reply.
FREQ    BSR STEP
        LDA #$8A
        BSR ECHO
        LDX #NAME
NAMEL   LDA ,X+
        BSR SEND
        CMPX #NAME+9
        BNE NAMEL
        LDX BUFP
        LDA #3
        BSR REPLY
        LDD -3,X
        CMPD #$0200       ; machine code, binary: what DLOADM takes
        BNE FMERR
        CLR BLK
; A block: $97 echoed, the number (0, k, k), then $C8, count, 128 bytes, XOR.
BLOCK   BSR STEP
        LDA #$97
        BSR ECHO
        CLRA
        BSR SEND
        LDA BLK
        BSR SEND
        LDA BLK
        BSR SEND
        LDX BUFP
        LDA #130
        BSR REPLY
        LDX BUFP
        TST BLK
        BNE COPY
; Block 0 starts with the segment's preamble: $00, length L, address. The
; file goes to end a page and L below MEMSIZ, the segment after the
; preamble: the companion's first run moves it to the top, and its copy
; loop would overwrite itself if the two overlapped.
        LDD MEMSIZ
        SUBD 2,X
        SUBD 2,X
        DECA
        STD DEST
        SUBD #4
        STD PTR
COPY    LDB ,X+
        BEQ DONE          ; the end of the file
        LDU PTR
CL      LDA ,X+
        STA ,U+
        DECB
        BNE CL
        STU PTR
        INC BLK
        BRA BLOCK
DONE    LDX DEST
        LDD 1,X
        CMPD #$2001
        BNE RUN
        LDA NVAL
        STA 3,X
RUN     CLRA
        TFR A,DP
        JSR 1,X
        JSR STKRST        ; it came back: to OK
        ANDCC #$AF
        JMP BASOK

NAME    FCC "PENDRAKE"
        FCB $02           ; their XOR
