// PAINTSCR ATTR ROW: fills the text screen with blanks of the attribute ATTR
// and puts the cursor at the start of row ROW, both hexadecimal, so that a
// program under test starts on a known background and line.
    .code16
    .text
    .globl _start
_start:
    cld
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    call number
    movb %bl, %bh
    pushw %bx
    call number
    movb %bl, %dh
    popw %bx
    pushw %dx
    movw $0x0600, %ax
    xorw %cx, %cx
    movw $0x184F, %dx
    int $0x10
    popw %dx
    movb $0x02, %ah
    xorb %bh, %bh
    xorb %dl, %dl
    int $0x10
    movw $0x4C00, %ax
    int $0x21

#include "tail_number.inc"

    .section .note.GNU-stack, "", @progbits
