// CRITERR NUMBER: stays resident and makes the next DOS open call (INT 21h
// AH=3Dh) meet critical error NUMBER (hexadecimal) the way DOS meets one:
// it raises INT 24h with the number in the low byte of DI and Fail, Retry
// and Ignore allowed. When the handler answers Fail (3), the open fails with
// error 83, as in DOS; any other answer ends the program at once with exit
// status 0EEh, so that a wrong answer shows.
    .code16
    .text
    .globl _start
_start:
    jmp install

dos:
    cmpb $0x3D, %ah
    jne 1f
    cmpb $0, %cs:Armed
    je 1f
    movb $0, %cs:Armed
    pushw %ax
    pushw %di
    movw %cs:Number, %di
    orw $0xA500, %di            // the high byte of DI is not part of the number
    movw $0x3802, %ax           // disk error while reading in the DOS area, drive C:
    int $0x24
    cmpb $3, %al
    popw %di
    popw %ax
    jne 2f
    movw $83, %ax
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)              // carry in the flags the IRET takes back
    popw %bp
    iretw
1:  ljmp *%cs:OldDos
2:  movw $0x4CEE, %ax
    jmp 1b

Armed:
    .byte 1
Number:
    .word 0
OldDos:
    .word 0, 0
resident_end:

install:
    cld
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    call number
    movw %bx, Number
    movw $0x3521, %ax
    int $0x21
    movw %bx, OldDos
    movw %es, OldDos + 2
    movw $0x2521, %ax
    movw $dos, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21

#include "tail_number.inc"

    .section .note.GNU-stack, "", @progbits
