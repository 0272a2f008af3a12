; PENDRAKE: the CoCo side of pendrake's companion exchange
; (docs/companion-protocol.md). DLOADM puts it at $0E00; its first EXEC
; moves it to the top of BASIC's memory and protects it as CLEAR would.
; Position-independent: the variables are reached through Y (VARS, set by
; LEAY >VARS-*-4,PCR), calls are BSR/LBSR. DP is 0 (BASIC's) except inside
; the fast loops, which set it to $FF so that <$20 and <$22 are PIA1's
; ports.

TXTTAB  EQU $19
VARTAB  EQU $1B
FRETOP  EQU $21
STRTAB  EQU $23
MEMSIZ  EQU $27
DEVNUM  EQU $6F
EXECJP  EQU $9D
DLBAUD  EQU $E6
CASBUF  EQU $01DA         ; DLOAD's block buffer: block 0 goes here
POLCAT  EQU $A000
CHROUT  EQU $A002
VARCLR  EQU $AD21         ; CLEAR's variable clear; replaces the stack
STKRST  EQU $AD33
RELINK  EQU $ACEF
BASOK   EQU $AC73
SIZE    EQU FINISH-START
; Variables, as offsets from Y (the first 16 in 5-bit offsets).
VN      EQU 0             ; block number
VU      EQU 2             ; buffer
VC      EQU 4             ; byte count of the block
VREM    EQU 6             ; bytes left in the segment
VSEG    EQU 8             ; segment entry in block 0
VS      EQU 10            ; the prompt's stack
VT      EQU 12            ; tries left
VK      EQU 13            ; 1-byte answers to puts
PKT     EQU 14            ; the command packet, 14 bytes
FR      EQU 28            ; a frame, 4 bytes
LINE    EQU 32            ; the command line, 12 bytes

        ORG $0E00
START   LEAX <START-*-3,PCR ; where this copy runs
        CMPX <MEMSIZ
        BHI MAIN          ; above BASIC's memory: the protected copy
; First run: the copy goes to the page below MEMSIZ that holds it, the
; string space is kept below it, and the rest is as CLEAR leaves it.
        LDD <MEMSIZ
        SUBD #SIZE-1
        CLRB
        TFR D,Y           ; Y = new home
        LDD <MEMSIZ
        SUBD <FRETOP
        PSHS D            ; the string space's size
        TFR Y,D
        SUBD #1
        SUBD ,S++         ; D = the new FRETOP
        BCS NOROOM
        SUBD #58          ; CLEAR's margin above the variables
        BCS NOROOM
        CMPD <VARTAB
        BLO NOROOM
        ADDD #58
        STD <FRETOP
        TFR Y,D
        SUBD #1
        STD <MEMSIZ
        STD <STRTAB
        STY <EXECJP       ; a plain EXEC calls it again
        TFR Y,U
        LDY #SIZE
COPY    LDA ,X+
        STA ,U+
        LEAY -1,Y
        BNE COPY
        JSR VARCLR        ; variables, strings and stack as CLEAR leaves them
        LDX <EXECJP
        JMP MAIN-START,X
NOROOM  LEAX >MNOROOM-*-4,PCR
        LBRA PRINTLN      ; and back to EXEC's caller, S as it was

; The resident copy: its address, a prompt, one command line.
MAIN    LEAX >MHELLO-*-4,PCR
        LBSR PRINT
        LEAX <START-*-3,PCR
        TFR X,D
        LBSR PRHEX4
        LDA #13
        JSR [CHROUT]
PROMPT  ANDCC #$AF
        LEAY >VARS-*-4,PCR
        STS VS,Y          ; error exits come back here with this stack
        LEAX >MPROMPT-*-4,PCR
        LBSR PRINT
        LEAU LINE,Y
        CLRB
RL      LBSR GETKEY
        CMPA #13
        BEQ RLEND
        CMPA #3
        LBEQ EXIT          ; BREAK at the prompt: back to BASIC
        CMPA #8
        BEQ RLBS
        CMPB #12
        BHS RL
        STA B,U
        INCB
        BRA RLECHO
RLBS    TSTB
        BEQ RL
        DECB
RLECHO  JSR [CHROUT]
        BRA RL
RLEND   JSR [CHROUT]
        TSTB
        BEQ EXIT
        ORCC #$50         ; no interrupts until the prompt again
        LDA ,U
        STA PKT+1,Y       ; the command letter
        LDX #$2020        ; the name blank, the length 0
        STX PKT+2,Y
        STX PKT+4,Y
        STX PKT+6,Y
        STX PKT+8,Y
        LDX #0
        STX PKT+10,Y
        LDA ,U
        CMPA #'D
        BNE NOTD
        DECB
        LBEQ LIST
        BRA BADCMD
NOTD    CMPB #3
        BLO BADCMD
        CMPB #10
        BHI BADCMD
        LDA 1,U
        CMPA #$20
        BNE BADCMD
        LEAX PKT+2,Y
        SUBB #2
        LEAU 2,U
NM      LDA ,U+           ; 1 to 8 of A-Z, 0-9 and -
        CMPA #'-
        BEQ NMOK
        CMPA #'0
        BLO BADNAME
        CMPA #'9
        BLS NMOK
        CMPA #'A
        BLO BADNAME
        CMPA #'Z
        BHI BADNAME
NMOK    STA ,X+
        DECB
        BNE NM
        LDA PKT+1,Y
        CMPA #'L
        LBEQ LOAD
        CMPA #'S
        LBEQ SAVE
BADCMD  LEAX >MUSE-*-4,PCR
        BRA ERRX
BADNAME LEAX >MNAME-*-4,PCR
ERRX    LBSR PRINTLN
        LDS VS,Y
        LBRA PROMPT

EXIT    CLR <DEVNUM
        JSR STKRST
        ANDCC #$AF
        JMP BASOK

GETKEY  BSR POLL
        BEQ GETKEY
        RTS
POLL    PSHS Y            ; POLCAT keeps B, X and U
        JSR [POLCAT]
        PULS Y,PC

; Ends the fast phase with the abort frame, then shows X's message.
ABORT   PSHS X
        LDA #'X
        LBSR FRAME0
        PULS X
        BRA ERRX
FAILED  LEAX >MFAIL-*-4,PCR
        BRA ABORT

; ---- the command at the DLOAD speed ----
; PKT+1..PKT+11 filled in: the rate and the check added, the packet sent
; up to 6 times until pendrake answers $C5; then 60 ms for its rate change.
COMMAND LDA #$A5
        STA PKT,Y
        LDA #1
        STA PKT+12,Y      ; the rate: 57,600
        LEAU PKT+1,Y
        CLRA
        LDB #12
CK      EORA ,U+
        DECB
        BNE CK
        STA ,U
        LDA #6
        STA VT,Y
CM1     LEAU PKT,Y
        LDB #14
CS      LDA ,U+
        BSR SLOWTX
        DECB
        BNE CS
        BSR SLOWRX
        BCS CRETRY
        CMPA #$C5
        BEQ CACC
CRETRY  DEC VT,Y
        BNE CM1
        LEAX >MNOANS-*-4,PCR
        BRA ERRX
CACC    LDX #6800
CD      LEAX -1,X
        BNE CD
        RTS

; One byte in A at the DLOAD rate with 2 stop bits, 76+16N cycles a bit as
; the ROM's DLOAD sends (N at address 230). Keeps B, X, Y, U.
SLOWTX  PSHS B
        TFR A,B
        CLRA
        ASLB
        ROLA
        ASLB
        ROLA
        ORA #$0C          ; D: start bit at bit 1, the data, 2 stop bits
STL     STB $FF20
        BSR BITDLY
        LSRA
        RORB
        CMPD #1
        BNE STL
        PULS B,PC

; One byte into A at the DLOAD rate; carry set after about 1.3 s without
; a start bit. Keeps B, X, Y, U.
SLOWRX  PSHS B,X
        LDX #0
SR1     LDA $FF22
        LSRA
        BCC SR2
        LEAX -1,X
        BNE SR1
        COMA
        PULS B,X,PC
SR2     BSR HALFDLY
        LDB #$80
SR3     BSR BITDLY
        NOP
        NOP
        LDA $FF22
        LSRA
        RORB
        BCC SR3
        TFR B,A
        ANDCC #$FE
        PULS B,X,PC

; 59+16N cycles with the BSR that calls it; keeps every register.
BITDLY  PSHS D
        LDB <DLBAUD
BD1     BRN *
        BRN *
        BRN *
        NOP
        DECB
        BNE BD1
        MUL
        MUL
        NOP
        NOP
        NOP
        NOP
        PULS D,PC

; 29+8N cycles with the BSR; keeps every register.
HALFDLY PSHS D
        LDB <DLBAUD
HD1     BRN *
        DECB
        BNE HD1
        PULS D,PC

; ---- the fast rate: 15.5 cycles a bit at 0.89 MHz ----
; One byte into B (DP=$FF). The poll takes the first space as the start bit;
; the first sample is 19 cycles after the read that saw it, then 16, 15, 16,
; 15, 16, 15, 16. Each sample is the read on the last cycle of LDA <$22.
RXB     LDA <$22
        LSRA
        BCS RXB
        EXG X,X
        NOP
        LDA <$22          ; bit 0, 19 cycles on
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bit 1, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        LDA <$22          ; bit 2, 15
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bit 3, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        LDA <$22          ; bit 4, 15
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bit 5, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        LDA <$22          ; bit 6, 15
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bit 7, 16
        LSRA
        RORB
        RTS

; One answer: D bytes to U, checked against VN plus their sum. Z set when
; it came whole; U advanced; Y kept. 37 cycles from one byte's bit 7 to the
; next one's poll, so the PC sends two stop bits.
RXBLK   PSHS Y
        LDX VN,Y
        PSHS X
        TFR D,Y
        LDA #$FF
        TFR A,DP
        LDX #0
RW      LDB <$22          ; slow poll, 17 cycles, 65,536 times
        LSRB
        BCC RSP
        LEAX -1,X
        BNE RW
        LEAS 2,S
        CLRA
        TFR A,DP
        INCA
        PULS Y,PC
RSP     EXG X,X           ; still a space 30 cycles on: the lead-in
        EXG X,X
        EXG X,X
        LDB <$22
        LSRB
        BCS RW
RM      LDB <$22          ; the lead-in's stop bit
        LSRB
        BCC RM
        PULS X            ; the check starts at the block number
RXL     BSR RXB
        STB ,U+
        ABX
        LEAY -1,Y
        BNE RXL
        BSR RXB
        PSHS B
        BSR RXB
        PULS A
        PSHS D
        CLRA
        TFR A,DP
        CMPX ,S++
        PULS Y,PC

; One byte in B out at the fast rate (DP=$FF): each bit one write of
; $FF20, 16, 15, 16 ... cycles apart; the stop bit lasts until the next
; call's start bit, at least 41 cycles.
TXB     CLRA
        ASLB
        ROLA
        CLR <$20          ; start bit
        EXG X,X
        NOP
        NOP
        STB <$20          ; bit 0, 16 on
        LSRA
        RORB
        BRN *
        NOP
        NOP
        STB <$20          ; bit 1, 15
        LSRA
        RORB
        EXG X,X
        STB <$20          ; bit 2, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        STB <$20          ; bit 3, 15
        LSRA
        RORB
        EXG X,X
        STB <$20          ; bit 4, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        STB <$20          ; bit 5, 15
        LSRA
        RORB
        EXG X,X
        STB <$20          ; bit 6, 16
        LSRA
        RORB
        BRN *
        NOP
        NOP
        STB <$20          ; bit 7, 15
        LDB #2
        EXG X,X
        NOP
        STB <$20          ; stop bit, 16
        RTS

; D bytes from U out at the fast rate, their sum added to X. Keeps Y.
TXRAW   PSHS Y
        TFR D,Y
        LDA #$FF
        TFR A,DP
TXL     LDB ,U+
        ABX
        BSR TXB
        LEAY -1,Y
        BNE TXL
        CLRA
        TFR A,DP
        PULS Y,PC

; A frame: the letter in A, the block number VN, their exclusive or.
FRAME0  CLR VN,Y
        CLR VN+1,Y
FRAME   LEAU FR,Y
        STA ,U
        LDD VN,Y
        STD 1,U
        EORA ,U
        STB 3,U
        EORA 3,U
        STA 3,U
        LDD #4
        BRA TXRAW

; Block VN (VC bytes) to U, asked for up to 6 times. Z set when it came.
GETBLK  STU VU,Y
        LDA #6
        STA VT,Y
GB1     LDA #'G
        BSR FRAME
        LDU VU,Y
        LDD VC,Y
        LBSR RXBLK
        BEQ GB9
        DEC VT,Y
        BNE GB1
        LDA #1
GB9     RTS

; Block VN (VC bytes) from U, sent up to 6 times until pendrake's 1-byte
; answer comes whole. Z set when it did.
PUTBLK  STU VU,Y
        LDA #6
        STA VT,Y
PB1     LDA #'P
        BSR FRAME
        LDU VU,Y
        LDX VN,Y
        LDD VC,Y
        BSR TXRAW
        PSHS X
        TFR S,U
        LDD #2
        BSR TXRAW         ; the check, high byte first
        PULS X
        LDD #1
        LEAU VK,Y
        LBSR RXBLK
        BEQ GB9
        DEC VT,Y
        BNE PB1
        LDA #1
        RTS

; Block 0, 256 bytes, into the cassette buffer: the header of a load, a
; page of the list, or a message from pendrake (kind 0), which ends the
; command here.
HEADER  CLR VN,Y
        CLR VN+1,Y
BLOCK0  LDD #256
        STD VC,Y
        LDU #CASBUF
        BSR GETBLK
        LBNE FAILED
        LDA CASBUF
        BNE HD9
        LDA #'E
        LBSR FRAME0
        LDX #CASBUF+4
        LBRA ERRX
HD9     RTS

; Segment after segment from block 0's table at VSEG, block by block of at
; most 256 bytes from VN on, loaded (GETBLK) or saved (PUTBLK, in X).
; BREAK held down between blocks aborts; typed keys are left alone.
SEGS    PSHS X
SG1     LDX VSEG,Y
        LDD 2,X
        STD VREM,Y
        LDU ,X
SG2     LDD VREM,Y
        CMPD #256
        BLS SG3
        LDD #256
SG3     STD VC,Y
        JSR [,S]
        LBNE FAILED
        LDU VU,Y
        LDD VC,Y
        LEAU D,U
        LDX VN,Y
        LEAX 1,X
        STX VN,Y
        LDD VREM,Y
        SUBD VC,Y
        STD VREM,Y
        LDA #$FB          ; BREAK held? (column PB2, row PA6; no key taken)
        STA $FF02
        LDA $FF00
        LDB #$FF
        STB $FF02
        BITA #$40
        BEQ SGBRK
        LDD VREM,Y
        BNE SG2
        LDX VSEG,Y
        LEAX 4,X
        STX VSEG,Y
        DEC CASBUF+1
        BNE SG1
        PULS X,PC
SGBRK   LEAX >MBREAK-*-4,PCR
        LBRA ABORT

; ---- L NAME ----
LOAD    LBSR COMMAND
        LBSR HEADER
        LDX #CASBUF+4
        STX VSEG,Y
        LDA CASBUF
        CMPA #2
        BHI LDBIG
        DECA
        BNE LDCHK
        LDD <TXTTAB       ; a program goes to BASIC's own start
        STD ,X
; Every segment checked before a byte is written: from $0400 up to 64
; bytes below the stack.
LDCHK   LDB CASBUF+1
        BEQ LDBIG
        CMPB #63
        BHI LDBIG
        PSHS B
        STS VU,Y
LC1     LDD 2,X
        BEQ LDBIG
        LDD ,X
        CMPD #$0400
        BLO LDBIG
        ADDD 2,X
        BCS LDBIG
        ADDD #64
        BCS LDBIG
        CMPD VU,Y
        BHI LDBIG
        LEAX 4,X
        DEC ,S            ; the count (D holds the sums)
        BNE LC1
        PULS B
        LDX #1
        STX VN,Y
        LEAX >GETBLK-*-4,PCR
        LBSR SEGS
        LDA #'E
        LBSR FRAME0
        LDA CASBUF
        DECA
        BNE LDML
        LDD <TXTTAB       ; a program: as CLOAD leaves it
        ADDD CASBUF+6
        STD <VARTAB
        ANDCC #$AF
        JSR VARCLR
        JSR RELINK
        JMP BASOK
LDML    LDD CASBUF+2
        STD <EXECJP
        LBRA EXIT
LDBIG   LEAX >MLARGE-*-4,PCR
        LBRA ABORT

; ---- S NAME ----
; pendrake's block 0 says go on (kind 4); the program goes as one segment;
; block $FFFF is pendrake's message about the file.
SAVE    LDD <VARTAB
        SUBD <TXTTAB
        STD PKT+10,Y
        LBSR COMMAND
        LBSR HEADER
        LDX #CASBUF+4
        STX VSEG,Y
        LDD <TXTTAB
        STD ,X
        LDD PKT+10,Y
        STD 2,X
        LDA #1
        STA CASBUF+1
        LDX #1
        STX VN,Y
        LEAX >PUTBLK-*-4,PCR
        LBSR SEGS
        LDX #$FFFF
        STX VN,Y
        LBSR BLOCK0       ; a message, always
        LBRA FAILED

; ---- D ----
; Block 0 is the page (kind 3): another follows when its byte 1 is not 0.
LIST    LBSR COMMAND
        LBSR HEADER
        LDA #'E
        LBSR FRAME0
        LDX #CASBUF+4
        LBSR PRINT
        TST CASBUF+1
        LBEQ PROMPT
        LEAX >MMORE-*-4,PCR
        BSR PRINT
        LBSR GETKEY
        CMPA #3
        LBEQ PROMPT
        LDD PKT+10,Y
        ADDD #1
        STD PKT+10,Y
        BRA LIST

; ---- printing ----
PRINTLN BSR PRINT
        LDA #13
        JMP [CHROUT]
PRINT   LDA ,X+
        BEQ PR9
        JSR [CHROUT]
        BRA PRINT
PR9     RTS
PRHEX4  PSHS B
        BSR PRHEX2
        PULS A
PRHEX2  PSHS A
        LSRA
        LSRA
        LSRA
        LSRA
        BSR PRNIB
        PULS A
        ANDA #$0F
PRNIB   ADDA #'0
        CMPA #'9
        BLS PN1
        ADDA #7
PN1     JMP [CHROUT]

MHELLO  FCC "PENDRAKE AT &H"
        FCB 0
MPROMPT FCC "PD>"
        FCB 0
MUSE    FCC "L NAME, S NAME OR D"
        FCB 0
MNAME   FCC "BAD NAME"
        FCB 0
MNOANS  FCC "NO ANSWER"
        FCB 0
MFAIL   FCC "TRANSFER FAILED"
        FCB 0
MLARGE  FCC "TOO LARGE"
        FCB 0
MBREAK  FCC "BREAK"
        FCB 0
MNOROOM FCC "?OM ERROR"
        FCB 0
MMORE   FCC "KEY: MORE"
        FCB 0
; The variables, in the copy itself: VARS ... VARS+41.
VARS    FCB 0,0,0,0,0,0,0,0,0,0,0,0,0,0
        FCB 0,0,0,0,0,0,0,0,0,0,0,0,0,0
        FCB 0,0,0,0
        FCB 0,0,0,0,0,0,0,0,0,0,0,0
FINISH  END START
