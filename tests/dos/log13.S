// LOG13: stays resident and notes the function (AH) of every INT 13h call
// that follows, up to 255 of them, so that a test can count a program's
// attempts and status queries. INT 13h with AX = EE00h answers with the log
// at ES:BX and its length in CX (SHOW13 writes it to a file).
    .code16
    .text
    .globl _start
_start:
    jmp install

disk:
    cmpw $0xEE00, %ax
    je report
    pushw %bx
    movb %cs:Count, %bl
    cmpb $255, %bl
    je 1f
    xorb %bh, %bh
    movb %ah, %cs:Log(%bx)
    incb %cs:Count
1:  popw %bx
    ljmp *%cs:OldDisk
report:
    pushw %cs
    popw %es
    movw $Log, %bx
    movb %cs:Count, %cl
    xorb %ch, %ch
    xorw %ax, %ax
    iretw

OldDisk:
    .word 0, 0
Count:
    .byte 0
Log:
    .space 255
resident_end:

install:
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

    .section .note.GNU-stack, "", @progbits
