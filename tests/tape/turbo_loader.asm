; A turbo loader: reads a block of its own at about 3000 baud from the
; cassette, timing the tape's edges by counting passes of a loop that reads
; PPI port B bit 7, as the loaders of CPC games do, with nothing of the
; firmware's cassette routines.
;
; The block, after a pilot of long pulses and a sync of two short ones,
; holds a count N, N bytes and their XOR. A bit is two pulses: 111 us for
; a 0, 222 us for a 1, most significant bit first. The loader prints the
; first 16 bytes as text, then " OK" when the XOR matches (" BAD" when not),
; stops the motor and waits.
;
; Timing (one unit is 1 us): the edge loop is 9 units a pass; a bit's two
; pulses give about 20 passes for a 0 and 45 for a 1, a single pulse about
; 11 (short) or 23 (long).

txt_output  equ 0bb5ah
buffer      equ 9000h
long_half   equ 17          ; a single pulse: long from 17 passes on
long_bit    equ 33          ; a bit: a 1 from 33 passes on

            org 8000h

start:      di
            ld bc,0f610h        ; PPI port C: the motor on
            out (c),c
            ld b,0f5h           ; PPI port B from now on
            in a,(c)
            and 80h
            ld e,a              ; E bit 7: the level last seen

pilot:      ld h,0              ; 256 long pulses in a row
pilot_next: call half
            ld a,d
            cp long_half
            jr c,pilot
            dec h
            jr nz,pilot_next
sync:       call half           ; the first short pulse ends the pilot
            ld a,d
            cp long_half
            jr nc,sync
            call half           ; the second one

            call byte           ; the count
            ld l,a
            ld ix,buffer
            ld h,0              ; the XOR
data:       call byte
            ld (ix+0),a
            inc ix
            xor h
            ld h,a
            dec l
            jr nz,data
            call byte           ; the XOR sent
            cp h
            ld hl,ok
            jr z,report
            ld hl,bad

report:     ld bc,0f600h        ; the motor off
            out (c),c
            ei
            push hl
            ld hl,buffer
            ld b,16
text:       ld a,(hl)
            call txt_output
            inc hl
            djnz text
            pop hl
verdict:    ld a,(hl)
            or a
            jr z,done
            call txt_output
            inc hl
            jr verdict
done:       jr done

; A byte, most significant bit first, into A.
byte:       push hl
            ld l,1              ; a marker bit that falls out after 8 bits
next_bit:   ld d,0
            call edge
            call edge
            ld a,d
            cp long_bit         ; no carry for a 1
            ccf
            rl l
            jr nc,next_bit
            ld a,l
            pop hl
            ret

; One pulse: D counts the passes until the level changes.
half:       ld d,0
edge:       inc d
            in a,(c)
            xor e
            jp p,edge
            ld a,e
            xor 80h
            ld e,a
            ret

ok:         db " OK",0
bad:        db " BAD",0
