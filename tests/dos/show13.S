// SHOW13 FILE: writes the log of LOG13 (the AH of each INT 13h call since
// it was installed, one byte each) to FILE. Exit status 1 when LOG13 is not
// resident or the file cannot be written.
    .code16
    .text
    .globl _start
_start:
    cld
    // The name: the tail without its leading blanks, ended at the next blank.
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
1:  jcxz failed
    cmpb $' ', (%si)
    ja 2f
    incw %si
    decw %cx
    jmp 1b
2:  movw %si, %di
3:  jcxz 4f
    cmpb $' ', (%di)
    jbe 4f
    incw %di
    decw %cx
    jmp 3b
4:  movb $0, (%di)
    movw %si, Name
    movw $0xEE00, %ax
    int $0x13
    testw %ax, %ax
    jnz failed
    movw %es, LogSegment
    movw %bx, LogOffset
    movw %cx, LogLength
    movb $0x3C, %ah             // create the file
    xorw %cx, %cx
    movw Name, %dx
    int $0x21
    jc failed
    movw %ax, %bx
    movb $0x40, %ah             // write the log from ES:BX
    movw LogLength, %cx
    movw LogOffset, %dx
    pushw %ds
    movw LogSegment, %ds
    int $0x21
    popw %ds
    jc failed
    movb $0x3E, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
failed:
    movw $0x4C01, %ax
    int $0x21

Name:
    .word 0
LogSegment:
    .word 0
LogOffset:
    .word 0
LogLength:
    .word 0

    .section .note.GNU-stack, "", @progbits
