// BRKWAIT POLLS: stays resident and raises INT 1Bh once, as the BIOS keyboard
// handler does when Ctrl-Break is pressed, at the moment a program has found
// the keyboard buffer empty POLLS times (hexadecimal) through INT 16h AH=01h
// or 11h: that is, while it waits for a key, whatever the speed of the
// machine.
    .code16
    .text
    .globl _start
_start:
    jmp install

keyboard:
    cmpb $0x01, %ah
    je 1f
    cmpb $0x11, %ah
    je 1f
    ljmp *%cs:OldKeyboard
1:  pushfw
    lcall *%cs:OldKeyboard
    pushfw                      // the answer's flags (ZF set: no key) go back to the caller
    jnz 2f
    cmpw $0, %cs:Polls
    je 2f
    decw %cs:Polls
    jnz 2f
    int $0x1B
2:  popfw
    lret $2

Polls:
    .word 0
OldKeyboard:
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
3:  movw %bx, Polls
    movw $0x3516, %ax
    int $0x21
    movw %bx, OldKeyboard
    movw %es, OldKeyboard + 2
    movw $0x2516, %ax
    movw $keyboard, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21

    .section .note.GNU-stack, "", @progbits
