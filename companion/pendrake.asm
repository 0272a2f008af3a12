; PENDRAKE: the CoCo side of pendrake's companion exchange
; (docs/companion-protocol.md). DLOADM puts it at $0E00; its first EXEC
; moves it to the top of BASIC's memory and protects it as CLEAR would.
; pendrake does the thinking: it checks every range against the pointers
; the command sends and says in block 0 what to move and what to do after,
; so this side only types, sends, moves blocks and obeys.
; Position-independent: the variables, just below the code, are reached
; through Y (set by LEAY <START-21-*-3,PCR); calls are BSR/LBSR. Byte 2 is
; the DLOAD delay N of the command phase: pendrake serves it with its own
; speed's, a first stage that brings it another way puts N there.
; Interrupts are off from EXEC until BASIC again. DP is 0 (BASIC's) except
; from a command's sending to its end, where it is $FF so that <$20 and
; <$22 are PIA1's ports. On a CoCo 3 (RESET vector $8C1B) the block phase
; runs at 1.79 MHz and 115,200 baud; the clock is put back when it ends.

TXTTAB  EQU $19
VARTAB  EQU $1B
FRETOP  EQU $21
MEMSIZ  EQU $27
DEVNUM  EQU $6F
EXECJP  EQU $9D
CASBUF  EQU $01DA         ; DLOAD's block buffer: block 0 goes here
POLCAT  EQU $A000
CHROUT  EQU $A002
ERROR   EQU $AC46         ; BASIC's error, B = 2 x its number
VARCLR  EQU $AD21         ; CLEAR's variable clear; replaces the stack
STKRST  EQU $AD33
RELINK  EQU $ACEF
BASOK   EQU $AC73
SIZE    EQU FINISH-START
VSIZE   EQU 37            ; the variables, just below the code
; Variables, as 5-bit offsets from Y (START-21). The command packet (21
; bytes) at 0, the command line typed into it from byte 1; in the block
; phase its bytes 13 to 17 hold the frame and a put's answer.
VU      EQU -16           ; buffer
VC      EQU -14           ; byte count of the block
VREM    EQU -12           ; bytes left in the segment
VSEG    EQU -10           ; segment entry in block 0
VS      EQU -8            ; the prompt's stack
VBIT    EQU -6            ; delay count of a bit at the DLOAD speed
VT      EQU -4            ; tries left
VR      EQU -2            ; the routine that moves one block
VFL     EQU 13            ; a frame: letter, block number, check
VN      EQU 14            ; block number
VFK     EQU 16
VK      EQU 17            ; 1-byte answers to puts
; Block 0, from pendrake: what to do, the segments or a text.
B0F     EQU CASBUF        ; $80 save, $01 store, $02 relink, $08 more pages
B0N     EQU CASBUF+1      ; segments
B0W     EQU CASBUF+2      ; the address a load stores B0V at
B0V     EQU CASBUF+4
B0T     EQU CASBUF+6      ; the segment table, or the text

        ORG $0E00
START   BRA ENTRY
DELAY   FCB 44            ; N: 1200's, as after power-on, until pendrake sets it
ENTRY   ORCC #$50         ; no interrupts until BASIC again
        LEAX <START-*-3,PCR ; where this copy runs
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
        LEAY -VSIZE-1,U   ; Y = the new MEMSIZ
        TFR Y,D
        SUBD <MEMSIZ
        ADDD <FRETOP      ; D = FRETOP lowered as much: the string space kept
        SUBD #58
        CMPD <VARTAB      ; CLEAR's margin of 58 above the variables
        BLO NOROOM
        ADDD #58
        STD <FRETOP
        STY <MEMSIZ       ; (the variable clear sets STRTAB)
        STU <EXECJP       ; a plain EXEC calls it again
        LDD #SIZE
        TFR D,Y
        LEAX D,X
        LEAU D,U
        BRA CPY
NOROOM  LDB #12           ; ?OM ERROR
        JMP ERROR

CPYEND  LDS <FRETOP
        JSR VARCLR        ; variables, strings and stack as CLEAR leaves them
; The resident copy: the delay for N, the rate, its address, a prompt.
MAIN    LEAY <START-21-*-3,PCR
        LDB <DELAY-*-3,PCR
        CLRA
        ASLB
        ROLA
        ADDD #6
        STD VBIT,Y        ; 2N+6
        LDA $FFFE         ; RESET: $8C1B on a CoCo 3, $A027 on a 1 or 2
        LSRA
        LSRA
        ANDA #1
        INCA              ; 2 (115,200) on a CoCo 3, else 1 (57,600)
        STA 19,Y          ; the packet's rate
        LEAX <MHELLO-*-3,PCR
        BSR PRINT
        TFR Y,D
        ADDD #21          ; START
        BSR PRHEX2
        TFR B,A
        BSR PRHEX2
        BSR CRLF
        BRA PROMPT

GETKEY  PSHS Y            ; POLCAT keeps B, X and U
GK1     JSR [POLCAT]
        BEQ GK1
        PULS Y,PC

; ---- printing ----
PRINTLN BSR PRINT
CRLF    LDA #13
CHOUT   JMP [CHROUT]      ; keeps every register
PRINT   LDA ,X+
        BEQ PR9
        BSR CHOUT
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
PRNIB   ADDA #$90         ; 0-9 to '0'-'9', 10-15 to 'A'-'F'
        DAA
        ADCA #$40
        DAA
        BRA CHOUT
MHELLO  FCC "PENDRAKE AT &H"
        FCB 0
MPROMPT FCC "PD>"
        FCB 0
MNAME   FCC "BAD NAME"
        FCB 0

; A text from pendrake; another page of the list when a key asks for it.
BL5     LDX #B0T
        BSR PRINT
        LDA B0F
        BITA #$04         ; (shifted once) another page
        BEQ PROMPT
        BSR GETKEY
        CMPA #3
        BEQ PROMPT
        INC 12,Y
        LBRA RUN
BADNAME LEAX <MNAME-*-3,PCR
; A message, then the prompt again with its own stack.
ERRX    BSR PRINTLN
        LDS VS,Y
; The command line, typed into the packet from byte 1 (00 where nothing
; is typed): a letter, and a blank and a name of 1 to 8 of A-Z, 0-9 and -
; when there is one. pendrake judges the letter; the name is checked here,
; before anything is sent.
PROMPT  STA $FFD8         ; 0.89 MHz
        STS VS,Y          ; error exits come back here with this stack
        LEAX <MPROMPT-*-3,PCR
        BSR PRINT
        LEAX 13,Y
        LDB #12           ; the line and page 0
PF      CLR ,-X
        DECB
        BNE PF            ; X at the line, byte 1
RL      BSR GETKEY
        CMPA #13
        BEQ RLEND
        CMPA #3
        BEQ EXIT          ; BREAK: back to BASIC
        CMPA #8
        BEQ RLBS
        CMPB #10          ; the letter, a blank and 8
        BHS RL
        STA B,X
        INCB
        BRA RLECHO
RLBS    TSTB
        BEQ RL
        DECB
        CLR B,X
RLECHO  LBSR CHOUT
        BRA RL
RLEND   LBSR CHOUT
        DECB
        BMI EXIT          ; an empty line
        BEQ RUN           ; a letter alone
        LDA 2,Y
        CMPA #$20
        BNE BADNAME
        DECB              ; B = the name's length
        BEQ BADNAME
        LEAX 3,Y
NM      LDA ,X+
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
        BRA RUN

EXIT    STA $FFD8         ; 0.89 MHz
        CLR <DEVNUM
        JSR STKRST
        ANDCC #$AF
        JMP BASOK

BL3     LDA #'E
        LBSR ENDF1         ; (a CoCo 3 relinks at 1.79 MHz; EXIT slows it)
        LDD B0V
        LSR B0F
        LBCC BL5
        STD [B0W]         ; VARTAB or EXEC's address
        LSR B0F
        BCC EXIT
        JSR VARCLR        ; a program: as CLOAD leaves it
        JSR RELINK
        BRA EXIT
; ---- a command ----
; The packet completed (the letter moved up, BASIC's pointers, the stack,
; the check) and sent at the DLOAD speed up to 6 times until pendrake
; answers (with $C5: the start bit of any byte within 1.25 s will do);
; then 60 ms for its rate change, and the block phase, 1.79 MHz on a CoCo
; 3. DP is $FF from here until the command ends.
RUN     LDA #$A5
        STA ,Y
        LDD <TXTTAB
        STD 13,Y
        LDD <VARTAB
        STD 15,Y
        STS 17,Y
        LEAU 1,Y
        CLRA
        LDB #19
CK      EORA ,U+
        DECB
        BNE CK
        STA ,U
        LDA #$FF
        TFR A,DP
        LDA #6
        STA VT,Y
CM1     LEAU ,Y
        LDB #21
CS      LDA ,U+
        BSR SLOWTX
        DECB
        BNE CS
        LBSR WAITSP
        BCC CACC
        DEC VT,Y
        BNE CM1
        LBSR DP0
        LEAX <MNOANS-*-3,PCR
        LBRA ERRX
CACC    LDX #6800         ; 60 ms (the rest of $C5 still comes)
CD      LEAX -1,X
        BNE CD
        LDA #$FB          ; the keyboard row that BREAK is on
        STA <$02
        LDB 19,Y
        LSRB              ; 1, 57,600: a CoCo 1 or 2
        BCS BLOCKS
        STA <$D9          ; the CoCo 3 at 1.79 MHz
; Block 0 says what to do: move its segments (a save: then get the result
; block), then store a word and go back to OK (relinked for a program),
; or print its text and maybe ask for the next page.
BLOCKS  LDX #0
        BSR BLOCK
        LDB B0N
        BEQ BL2
        LEAX >GETONE-*-4,PCR
        TST B0F
        BPL BL1
        LEAX >PUTONE-*-4,PCR
BL1     BSR SEGS
        TST B0F
        BPL BL2
        LDX #$FFFF        ; a save: what became of the file
        BSR BLOCK
BL2     LBRA BL3
; Until the line has been quiet (no space) for 7,900 polls of 17 cycles:
; 0.15 s at 0.89 MHz, longer than pendrake takes to answer. Uses X.
QUIET   LDX #7900
QT1     LDB <$22
        LSRB
        BCC QUIET
        LEAX -1,X
        BNE QT1
        RTS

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
STL     STB <$20
        LDX VBIT,Y
SD      LEAX -1,X
        BNE SD
        LSRA
        RORB
        CMPD #1
        BNE STL
        PULS B,PC

; Block X, 256 bytes, into the cassette buffer.
BLOCK   STX VN,Y
        LDX #CASBUF
        STX VU,Y
        CLR VC+1,Y        ; 256
        LEAX >GETONE-*-4,PCR
; The routine at X tried up to 6 times; then TRANSFER FAILED.
RETRY   LDA #6
        STA VT,Y
RT1     PSHS X
        JSR ,X
        BEQ RT9
        BSR QUIET         ; what is still arriving must not meet the next try
        PULS X
        DEC VT,Y
        BNE RT1
        LEAX <MFAIL-*-3,PCR
; Ends the fast phase with the abort frame, then shows X's message.
ABORT   PSHS X
        LDA #'X
        BSR ENDF1
        PULS X
        LBRA ERRX
RT9     PULS X,PC

; Segment after segment from block 0's table, block by block of at most
; 256 bytes from block 1 on, each moved by the routine at X. BREAK held
; down between blocks aborts; typed keys are left alone.
SEGS    STX VR,Y
        LDX #1
        STX VN,Y
        LDX #B0T
        STX VSEG,Y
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
        LDX VN,Y
        LEAX 1,X
        STX VN,Y
        LDA <$00          ; BREAK held? (row PA6 of the column set at RUN)
        BITA #$40
        BEQ SGBRK
        LDD VREM,Y
        SUBD VC,Y
        STD VREM,Y
        BNE SG2
        DEC B0N
        BNE SG1
        RTS
SGBRK   LEAX <MBREAK-*-3,PCR
        BRA ABORT
MFAIL   FCC "TRANSFER FAILED"
        FCB 0
MBREAK  FCC "BREAK"
        FCB 0

; The fast phase ends: the frame in A (E or X; pendrake does not look at
; its block number), DP 0 for BASIC; the clock as it is.
ENDF1   BSR FRAME
DP0     CLRA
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
; ---- the block phase (DP=$FF): 15.5 cycles a bit at 0.89 MHz ----
; B bytes (0: 256) from U out at the fast rate, their sum added to X: each
; bit one write of $FF20, 15, 16, 15 ... cycles apart; the stop bit lasts
; until the next start bit.
TXRAW   PSHS B
TXL     LDB ,U+
        ABX
        CLRA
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
        DEC ,S
        BNE TXL
        PULS B,PC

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

; Until a space on the line: 65,536 polls of 17 cycles (1.25 s at 0.89
; MHz); C clear when one came. WS1 goes on with the count in X.
WAITSP  LDX #0
WS1     LDB <$22
        LSRB
        BCC WS9
        LEAX -1,X
        BNE WS1
WS9     RTS

; One answer: B bytes (0: 256) to U, checked against VN plus their sum. Z
; set when it came whole; U advanced; Y kept. The answer is waited for in
; a slow poll with a time-out; a space still there 39 cycles after the
; poll saw it is the lead-in (a start bit alone lasts 15.5). From one
; byte's bit 7 to the next one's poll takes 41 cycles (27 before the
; second check byte): inside the 2.5 bit times (39 cycles, and the poll's 9
; of slack) that the PC's two stop bits leave, for PC rates up to 1 % fast.
RXBLK   PSHS B
        BSR WAITSP
RSP     BCS RXNO
        LDB #4
RS1     DECB
        BNE RS1
        LDB <$22
        LSRB
        BCC RM
        BSR WS1
        BRA RSP
RXNO    ANDCC #$FB
        PULS B,PC
RM      LDB <$22          ; the lead-in's stop bit
        LSRB
        BCC RM
        LDX VN,Y          ; the check starts at the block number
RXL     BSR RXB
        STB ,U+
        ABX
        DEC ,S
        BNE RXL
        BSR RXB           ; the check, low byte first
        STB ,S
        BSR RXB
        PSHS B
        CMPX ,S++
        RTS

FINISH  EQU *
        END START
