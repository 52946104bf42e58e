// BRKWAIT K COUNT, BRKWAIT V COUNT: stays resident and raises INT 1Bh once,
// as the BIOS keyboard handler does when Ctrl-Break is pressed. With K it
// does so when a program has found the keyboard buffer empty COUNT times
// (hexadecimal) through INT 16h AH=01h or 11h, that is while it waits for a
// key, whatever the speed of the machine; with V at the program's COUNTth
// video BIOS call (INT 10h), that is in the middle of its output.
    .code16
    .text
    .globl _start
_start:
    jmp install

keyboard:
    cmpb $'K', %cs:Mode
    jne 3f
    cmpb $0x01, %ah
    je 1f
    cmpb $0x11, %ah
    je 1f
3:  ljmp *%cs:OldKeyboard
1:  pushfw
    lcall *%cs:OldKeyboard
    pushfw                      // the answer's flags (ZF set: no key) go back to the caller
    jnz 2f
    call count
2:  popfw
    lret $2

video:
    cmpb $'V', %cs:Mode
    jne 1f
    pushfw
    call count
    popfw
1:  ljmp *%cs:OldVideo

count:
    cmpw $0, %cs:Count
    je 1f
    decw %cs:Count
    jnz 1f
    int $0x1B
1:  ret

Mode:
    .byte 0
Count:
    .word 0
OldKeyboard:
    .word 0, 0
OldVideo:
    .word 0, 0
resident_end:

install:
    cld
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
1:  jcxz fail
    lodsb
    decw %cx
    cmpb $' ', %al
    jbe 1b
    andb $0xDF, %al
    movb %al, Mode
    call number
    movw %bx, Count
    movw $0x3516, %ax
    int $0x21
    movw %bx, OldKeyboard
    movw %es, OldKeyboard + 2
    movw $0x2516, %ax
    movw $keyboard, %dx
    int $0x21
    movw $0x3510, %ax
    int $0x21
    movw %bx, OldVideo
    movw %es, OldVideo + 2
    movw $0x2510, %ax
    movw $video, %dx
    int $0x21
    movw $0x3100, %ax
    movw $(resident_end - _start + 0x100 + 15) / 16, %dx
    int $0x21
fail:
    movw $0x4C01, %ax
    int $0x21

#include "tail_number.inc"

    .section .note.GNU-stack, "", @progbits
