// BADWRITE COUNT: stays resident and makes the next COUNT (hexadecimal)
// diskette writes (INT 13h AH=03h) store a wrong byte in their third sector
// while the BIOS still reports success: a weak medium that takes a write
// without an error. The caller's buffer is put back as it was, so only the
// diskette holds the wrong byte.
    .code16
    .text
    .globl _start
_start:
    jmp install

// Inside the third sector of the transfer.
SpoilOffset = 2 * 512 + 0x55

disk:
    cmpb $0x03, %ah
    jne 1f
    cmpw $0, %cs:Count
    je 1f
    decw %cs:Count
    xorb $0x5A, %es:SpoilOffset(%bx)
    pushfw
    lcall *%cs:OldDisk
    pushfw
    xorb $0x5A, %es:SpoilOffset(%bx)
    popfw
    lret $2                     // the flags of the BIOS's answer go back
1:  ljmp *%cs:OldDisk

Count:
    .word 0
OldDisk:
    .word 0, 0
resident_end:

install:
    cld
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    call number
    movw %bx, Count
    movw $0x3513, %ax
    int $0x21
    movw %bx, OldDisk
    movw %es, OldDisk + 2
    movw $0x2513, %ax
    movw $disk, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21

#include "tail_number.inc"

    .section .note.GNU-stack, "", @progbits
