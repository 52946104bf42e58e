// SNAPSCR FILE: writes the state of the machine that the DOS tests look at
// to FILE: the 4000 bytes of the text screen at B800:0000 (character and
// attribute of each cell), the cursor column and row of page 0, the number
// of keys waiting in the BIOS keyboard buffer, the INT 1Bh vector (offset,
// segment) and the INT 1Eh vector (the diskette parameter table) likewise.
    .code16
    .text
    .globl _start
_start:
    cld
    // The file name: the command tail without its leading blanks.
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    movw $Name, %di
1:  jcxz 3f
    lodsb
    decw %cx
    cmpb $' ', %al
    jbe 1b
2:  stosb
    jcxz 3f
    lodsb
    decw %cx
    cmpb $' ', %al
    ja 2b
3:  movb $0, (%di)

    // The state, gathered before the file is made.
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x50, %ax              // cursor of page 0: column, row
    movw 0x1C, %bx              // keyboard buffer tail
    subw 0x1A, %bx              // less its head
    jnb 4f
    addw 0x82, %bx              // wrapped: add the buffer's end
    subw 0x80, %bx              // less its start
4:  shrw $1, %bx
    xorw %dx, %dx
    movw %dx, %ds
    movw 0x1B * 4, %cx
    movw 0x1B * 4 + 2, %dx
    movw 0x1E * 4, %si
    movw 0x1E * 4 + 2, %di
    popw %ds
    movw %ax, Cursor
    movb %bl, KeysWaiting
    movw %cx, BreakVector
    movw %dx, BreakVector + 2
    movw %si, ParameterVector
    movw %di, ParameterVector + 2

    movb $0x3C, %ah
    xorw %cx, %cx
    movw $Name, %dx
    int $0x21
    jc fail
    movw %ax, %bx
    pushw %ds
    movw $0xB800, %ax
    movw %ax, %ds
    xorw %dx, %dx
    movw $4000, %cx
    movb $0x40, %ah
    int $0x21
    popw %ds
    jc fail
    movb $0x40, %ah
    movw $StateSize, %cx
    movw $Cursor, %dx
    int $0x21
    jc fail
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
fail:
    movw $0x4C01, %ax
    int $0x21

Cursor:
    .word 0
KeysWaiting:
    .byte 0
BreakVector:
    .word 0, 0
ParameterVector:
    .word 0, 0
    StateSize = . - Cursor
Name:
    .space 128

    .section .note.GNU-stack, "", @progbits
