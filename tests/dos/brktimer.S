// BRKTIMER TICKS: stays resident and, TICKS timer ticks (hexadecimal, about
// 55 ms each) later, raises INT 1Bh once, as the BIOS keyboard handler does
// when Ctrl-Break is pressed. It lets a test press Ctrl-Break while the
// program under test waits for a key.
    .code16
    .text
    .globl _start
_start:
    jmp install

tick:
    cmpw $0, %cs:Ticks
    je 1f
    decw %cs:Ticks
    jnz 1f
    int $0x1B
1:  ljmp *%cs:OldTimer

Ticks:
    .word 0
OldTimer:
    .word 0, 0
resident_end:

install:
    cld
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    xorw %bx, %bx
1:  jcxz 3f
    lodsb
    decw %cx
    cmpb $' ', %al
    jbe 1b
2:  subb $'0', %al
    cmpb $9, %al
    jbe 4f
    andb $0xDF, %al
    subb $'A' - '0' - 10, %al
4:  shlw $4, %bx
    orb %al, %bl
    jcxz 3f
    lodsb
    decw %cx
    cmpb $' ', %al
    ja 2b
3:  movw %bx, Ticks
    movw $0x351C, %ax
    int $0x21
    movw %bx, OldTimer
    movw %es, OldTimer + 2
    pushw %ds
    popw %es
    movw $0x251C, %ax
    movw $tick, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21

    .section .note.GNU-stack, "", @progbits
