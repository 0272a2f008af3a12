; PENDRAKE: the CoCo side of pendrake's companion exchange
; (docs/companion-protocol.md). DLOADM puts it at $0E00; its first EXEC
; moves it to the top of BASIC's memory and protects it as CLEAR would.
; Position-independent: the variables, just below the code, are reached
; through Y (set by LEAY <START-20-*-3,PCR); calls are BSR/LBSR. Byte 2 is
; the DLOAD delay N of the command phase: $FF, as served, takes PEEK(230);
; a first stage that brings it another way puts N there. DP is 0 (BASIC's)
; except in the block phase, where it is $FF so that <$20 and <$22 are
; PIA1's ports. On a CoCo 3 (RESET vector $8C1B) the block phase runs at
; 1.79 MHz and 115,200 baud; the clock is put back when it ends.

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
ERROR   EQU $AC46         ; BASIC's error, B = 2 x its number
VARCLR  EQU $AD21         ; CLEAR's variable clear; replaces the stack
STKRST  EQU $AD33
RELINK  EQU $ACEF
BASOK   EQU $AC73
SIZE    EQU FINISH-START
VSIZE   EQU 36            ; the variables, just below the code
; Variables, as 5-bit offsets from Y (START-20); the command packet (14
; bytes) at 0, where the command line is typed.
VFL     EQU -16           ; a frame: letter, block number, check
VN      EQU -15           ; block number
VFK     EQU -13
VU      EQU -12           ; buffer
VC      EQU -10           ; byte count of the block
VREM    EQU -8            ; bytes left in the segment
VSEG    EQU -6            ; segment entry in block 0
VS      EQU -4            ; the prompt's stack
VBIT    EQU -2            ; delay count of a bit at the DLOAD speed
VT      EQU 14            ; tries left
VK      EQU 15            ; 1-byte answers to puts
VR      EQU 18            ; the routine that moves one block

        ORG $0E00
START   BRA ENTRY
DELAY   FCB $FF
ENTRY   LEAX <START-*-3,PCR ; where this copy runs
        CMPX <MEMSIZ
        BHI MAIN          ; above BASIC's memory: the protected copy
        BRA FIRST
; The copy from its end down, run from where DLOADM put it: 32 bytes or
; more below the new home, so these lines are never written over. It goes
; on in the new home.
CPY     LDA ,-X
        STA ,-U
        LEAY -1,Y
        BNE CPY
        JMP CPYEND-START,U
CPYEND  LDS <FRETOP
        JSR VARCLR        ; variables, strings and stack as CLEAR leaves them
        BRA MAIN
; First run: the home is the page below MEMSIZ that holds the code, or
; where it runs when that is less than 32 bytes below the page or above
; it; the variables below it, the string space below them, the rest as
; CLEAR leaves it.
FIRST   LDD <MEMSIZ
        SUBD #SIZE-1
        CLRB
        LEAY 31,X
        PSHS Y
        CMPD ,S++
        BHI HOME
        TFR X,D
HOME    TFR D,U           ; U = the home
        LDD <MEMSIZ
        SUBD <FRETOP
        PSHS D            ; the string space's size
        TFR U,D
        SUBD #VSIZE+59
        SUBD ,S++         ; D = the new FRETOP less CLEAR's margin of 58
        BCS NOROOM
        CMPD <VARTAB
        BLO NOROOM
        ADDD #58
        STD <FRETOP
        LEAY -VSIZE-1,U
        STY <MEMSIZ       ; (the variable clear sets STRTAB)
        STU <EXECJP       ; a plain EXEC calls it again
        ORCC #$50
        LDD #SIZE
        TFR D,Y
        LEAX D,X
        LEAU D,U
        BRA CPY
NOROOM  LDB #12           ; ?OM ERROR
        JMP ERROR

; The resident copy: the delay for N, the rate, its address, a prompt.
MAIN    LEAY <START-20-*-3,PCR
        LDB <DELAY-*-3,PCR
        CMPB #$FF
        BNE MN1
        LDB <DLBAUD
MN1     CLRA
        ASLB
        ROLA
        ADDD #6
        STD VBIT,Y        ; 2N+6
        LDA #1            ; 57,600
        LDX $FFFE
        CMPX #$8C1B
        BNE MN2
        INCA              ; a CoCo 3: 115,200
MN2     STA 12,Y
        LEAX <MHELLO-*-3,PCR
        BSR PRINT
        LEAX >START-*-4,PCR
        TFR X,D
        BSR PRHEX2
        TFR B,A
        BSR PRHEX2
        LDA #13
        JSR [CHROUT]
        BRA PROMPT

GETKEY  PSHS Y            ; POLCAT keeps B, X and U
GK1     JSR [POLCAT]
        BEQ GK1
        PULS Y,PC

; ---- printing ----
PRINTLN BSR PRINT
        LDA #13
        JMP [CHROUT]
PRINT   LDA ,X+
        BEQ PR9
        JSR [CHROUT]
        BRA PRINT
PR9     RTS
; Two hex digits of A; keeps B.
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

PROMPT  ANDCC #$AF
        STS VS,Y          ; error exits come back here with this stack
        LEAX <MPROMPT-*-3,PCR
        BSR PRINT
        LEAX 10,Y
        LDD #$2009        ; the name blank
PF      STA ,-X
        DECB
        BNE PF
RL      BSR GETKEY
        CMPA #13
        BEQ RLEND
        CMPA #3
        BEQ EXIT          ; BREAK at the prompt: back to BASIC
        CMPA #8
        BEQ RLBS
        CMPB #11
        BHS RL
        STA B,Y
        INCB
        BRA RLECHO
RLBS    TSTB
        BEQ RL
        DECB
        LDX #$2020
        STX B,Y
RLECHO  JSR [CHROUT]
        BRA RL
; The line, typed into the packet: L NAME, S NAME or D.
RLEND   JSR [CHROUT]
        CMPB #10
        BHI BADNAME       ; a name of more than 8
        CLR 10,Y          ; the length 0
        CLR 11,Y
        DECB
        BMI EXIT          ; an empty line
        ORCC #$50         ; no interrupts until the prompt again
        LDA ,Y
        DECB              ; B = the name's length
        BPL NAMED
        CMPA #'D
        BNE BADCMD
        STA 1,Y
        LBRA LIST
NAMED   BEQ BADCMD
        LDA 1,Y
        CMPA #$20
        BNE BADCMD
        LEAX 2,Y
NM      LDA ,X+           ; 1 to 8 of A-Z, 0-9 and -
        CMPA #'-
        BEQ NMOK
        SUBA #'0
        CMPA #9
        BLS NMOK
        SUBA #'A-'0
        CMPA #'Z-'A
        BHI BADNAME
NMOK    DECB
        BNE NM
        LDA ,Y
        STA 1,Y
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

EXIT    STA $FFD8         ; 0.89 MHz
        CLR <DEVNUM
        JSR STKRST
        ANDCC #$AF
        JMP BASOK

; ---- the command at the DLOAD speed ----
; Bytes 1..12 of the packet filled in: the check added, the packet sent up
; to 6 times until pendrake answers (with $C5: the start bit of any byte
; within 1.3 s will do); then 60 ms for its rate change, and the block
; phase: DP $FF, and 1.79 MHz on a CoCo 3.
COMMAND LDA #$A5
        STA ,Y
        LEAU 1,Y
        CLRA
        LDB #12
CK      EORA ,U+
        DECB
        BNE CK
        STA ,U
        LDA #6
        STA VT,Y
CM1     LEAU ,Y
        LDB #14
CS      LDA ,U+
        BSR SLOWTX
        DECB
        BNE CS
        LDX #0
CW      LDA $FF22         ; 18 cycles, 65,536 times
        LSRA
        BCC CACC
        LEAX -1,X
        BNE CW
        DEC VT,Y
        BNE CM1
        LEAX <MNOANS-*-3,PCR
        BRA ERRX
CACC    LDX #6800
CD      LEAX -1,X
        BNE CD
        LDA #$FF
        TFR A,DP
        LDB 12,Y
        DECB
        BEQ CA9
        STA <$D9          ; the CoCo 3 at 1.79 MHz
CA9     RTS
MNOANS  FCC "NO ANSWER"
        FCB 0

; One byte from A at the DLOAD rate, 71+16N cycles a bit (the ROM's DLOAD
; takes 76+16N), then the stop bit. Keeps B, Y and U.
SLOWTX  PSHS B
        TFR A,B
        CLRA
        ASLB
        ROLA
        ASLB
        ROLA
        ORA #$04          ; D: start bit at bit 1, the data, the stop bit
STL     STB $FF20
        LDX VBIT,Y
SD      LEAX -1,X
        BNE SD
        LSRA
        RORB
        CMPD #1
        BNE STL
        PULS B,PC

; ---- L NAME ----
LOAD    BSR COMMAND
        LBSR HEADER
        LDA CASBUF        ; 1 a program, 2 machine code
        DECA
        BNE LDCHK
        LDD >TXTTAB       ; a program goes to BASIC's own start
        STD ,X
; Every segment checked before a byte is written: from $0400 up to 64
; bytes below the stack.
LDCHK   LDB CASBUF+1      ; 1 to 63 segments of 1 byte or more
        PSHS B
        STS VU,Y
LC1     LDD ,X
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
        LEAX >GETONE-*-4,PCR
        LBSR SEGS
        LDA #'E
        LBSR ENDF1        ; (a CoCo 3 relinks at 1.79 MHz; EXIT slows it)
        LDA CASBUF
        DECA
        BNE LDML
        LDD <TXTTAB       ; a program: as CLOAD leaves it
        ADDD CASBUF+6
        STD <VARTAB
        JSR VARCLR
        JSR RELINK
        LBRA EXIT
LDML    LDD CASBUF+2
        STD <EXECJP
        LBRA EXIT
LDBIG   LEAX <MLARGE-*-3,PCR
        BRA ABORT

; ---- S NAME ----
; pendrake's block 0 says go on (kind 4); the program goes as one segment;
; block $FFFF is pendrake's message about the file.
SAVE    LDD <VARTAB
        SUBD <TXTTAB
        STD 10,Y
        LBSR COMMAND
        LBSR HEADER
        LDD >TXTTAB
        STD ,X
        LDD 10,Y
        STD 2,X
        LDA #1
        STA CASBUF+1
        LEAX >PUTONE-*-4,PCR
        LBSR SEGS
        LDX #$FFFF
        STX VN,Y
        BSR BLOCK0        ; a message, always
        BRA FAILED

; ---- D ----
; Block 0 is the page (kind 3): another follows when its byte 1 is not 0.
LIST    LBSR COMMAND
        BSR HEADER
        LBSR ENDE
        LDX #CASBUF+4
        LBSR PRINT
        TST CASBUF+1
        LBEQ PROMPT
        LEAX <MMORE-*-3,PCR
        LBSR PRINT
        LBSR GETKEY
        CMPA #3
        LBEQ PROMPT
        INC 11,Y
        BRA LIST
MMORE   FCC "KEY: MORE"
        FCB 0
MLARGE  FCC "TOO LARGE"
        FCB 0

; The routine at X tried up to 6 times; then TRANSFER FAILED.
RETRY   LDA #6
        STA VT,Y
RT1     PSHS X
        JSR ,X
        BEQ RT9
        LBSR QUIET        ; what is still arriving must not meet the next try
        PULS X
        DEC VT,Y
        BNE RT1
FAILED  LEAX <MFAIL-*-3,PCR
; Ends the fast phase with the abort frame, then shows X's message.
ABORT   PSHS X
        LDA #'X
        LBSR ENDFR
        PULS X
        LBRA ERRX
RT9     PULS X,PC
MFAIL   FCC "TRANSFER FAILED"
        FCB 0
MBREAK  FCC "BREAK"
        FCB 0

; Block 0, 256 bytes, into the cassette buffer: the header of a load, a
; page of the list, or a message from pendrake (kind 0), which ends the
; command here.
HEADER  CLR VN,Y
        CLR VN+1,Y
BLOCK0  LDX #CASBUF
        STX VU,Y
        CLR VC+1,Y        ; 256
        LEAX <GETONE-*-3,PCR
        BSR RETRY
        LDX #CASBUF+4     ; X: its segment table
        STX VSEG,Y
        LDA CASBUF
        BNE HD9
        BSR ENDE
        LDX VSEG,Y        ; the message
        LBRA ERRX
HD9     RTS

; Segment after segment from block 0's table at VSEG, block by block of at
; most 256 bytes from block 1 on, each moved by the routine at X. BREAK held
; down between blocks aborts; typed keys are left alone.
SEGS    STX VR,Y
        LDX #1
        STX VN,Y
SG1     LDX VSEG,Y
        LDD ,X++
        STD VU,Y
        LDD ,X++
        STD VREM,Y
        STX VSEG,Y
SG2     LDD VREM,Y
        TSTA
        BEQ SG3
        LDD #256
SG3     STD VC,Y
        LDX VR,Y
        BSR RETRY
        STU VU,Y          ; past the block
        INC VN+1,Y
        BNE SG4
        INC VN,Y
SG4     LDA #$FB          ; BREAK held? (column PB2, row PA6; no key taken)
        STA <$02
        LDA <$00
        LDB #$FF
        STB <$02
        BITA #$40
        BEQ SGBRK
        LDD VREM,Y
        SUBD VC,Y
        STD VREM,Y
        BNE SG2
        DEC CASBUF+1
        BNE SG1
        RTS
SGBRK   LEAX <MBREAK-*-3,PCR
        LBRA ABORT

; The fast phase ends: the frame in A (E or X) with block number 0, the
; clock back at 0.89 MHz, DP 0 for BASIC. ENDF1 leaves the clock as it is.
ENDE    LDA #'E
ENDFR   BSR ENDF1
        STA $FFD8
        RTS
ENDF1   CLR VN,Y
        CLR VN+1,Y
        BSR FRAME
        CLRA
        TFR A,DP
        RTS

; One try at block VN, VC bytes: asked for (G) into VU, or sent (P) from
; VU and pendrake's 1-byte answer taken. Z set when it went whole; U past
; the block.
GETONE  LDA #'G
        BSR FRVU
        BRA RXBLK
PUTONE  LDA #'P
        BSR FRVU
        BSR TXRAW
        PSHS U,X          ; U past the block, as a get leaves it
        TFR S,U
        LDB #2
        BSR TXRAW         ; the check, high byte first
        LEAU VK,Y
        LDB #1
        BSR RXBLK
        PULS X,U,PC
; The frame in A for block VN, then U, X and B set for its bytes.
FRVU    BSR FRAME
        LDU VU,Y
        LDX VN,Y
        LDB VC+1,Y
        RTS

; A frame: the letter in A, the block number VN, their exclusive or.
FRAME   STA VFL,Y
        EORA VN,Y
        EORA VN+1,Y
        STA VFK,Y
        LEAU VFL,Y
        LDB #4
; B bytes (0: 256) from U out at the fast rate, their sum added to X.
TXRAW   PSHS B
TXL     LDB ,U+
        ABX
        BSR TXB
        DEC ,S
        BNE TXL
        PULS B,PC

; ---- the block phase (DP=$FF): 15.5 cycles a bit at 0.89 MHz ----
; One byte into B. The poll takes the first space as the start bit; the
; first sample is 19 cycles after the read that saw it, then 16, 15, 16,
; 15, 16, 15, 16. Each sample is the read on the last cycle of LDA <$22;
; the byte is whole when the $80 put in B falls out.
RXB     LDA <$22
        LSRA
        BCS RXB
        LDB #$80
        NOP
        NOP
RB1     NOP
        NOP
        LDA <$22          ; bits 0, 2, 4, 6: 19, then 15 on
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bits 1, 3, 5, 7: 16 on
        LSRA
        RORB
        BCC RB1
        RTS

; One answer: B bytes (0: 256) to U, checked against VN plus their sum. Z
; set when it came whole; U advanced; Y kept. The data bytes are taken by
; RXB's loop written out here: 29 cycles from one byte's bit 7 to the next
; one's poll (36 before the first check byte, 27 before the second), so the
; PC sends two stop bits.
RXBLK   PSHS B
        LDX #0
RW      LDB <$22          ; slow poll, 17 cycles, 65,536 times
        LSRB
        BCC RSP
        LEAX -1,X
        BNE RW
        ANDCC #$FB
        PULS B,PC
RSP     EXG X,X           ; still a space 30 cycles on: the lead-in
        EXG X,X
        EXG X,X
        LDB <$22
        LSRB
        BCS RW
RM      LDB <$22          ; the lead-in's stop bit
        LSRB
        BCC RM
        LDX VN,Y          ; the check starts at the block number
RXL     LDA <$22
        LSRA
        BCS RXL
        LDB #$80
        NOP
        NOP
RX1     NOP
        NOP
        LDA <$22          ; bits 0, 2, 4, 6: 19, then 15 on
        LSRA
        RORB
        EXG X,X
        LDA <$22          ; bits 1, 3, 5, 7: 16 on
        LSRA
        RORB
        BCC RX1
        STB ,U+
        ABX
        DEC ,S
        BNE RXL
        BSR RXB
        STB ,S
        BSR RXB
        LDA ,S+
        PSHS D
        CMPX ,S++
        RTS

; Until the line has been quiet (no space) for 7,900 polls of 17 cycles:
; 0.15 s at 0.89 MHz, longer than pendrake takes to answer. Uses X.
QUIET   LDX #7900
QT1     LDB <$22
        LSRB
        BCC QUIET
        LEAX -1,X
        BNE QT1
        RTS

; One byte in B out at the fast rate: each bit one write of $FF20, 15, 16,
; 15 ... cycles apart; the stop bit lasts until the next start bit.
TXB     CLRA
        ASLB
        ROLA
        ASLB
        ROLA
        ORA #$04          ; start bit at bit 1, the data, the stop bit
TB1     STB <$20
        LSRA
        RORB
        BRN *
        NOP
        NOP
        STB <$20
        LSRA
        RORB
        CMPD #1
        BNE TB1
        RTS

FINISH  EQU *
        END START
