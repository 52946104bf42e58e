// PUTKEYS WORD ...: empties the BIOS keyboard buffer, then puts keys into it
// (INT 16h AH=05h) for the next program to read. Each word is hexadecimal: up to two digits
// give a character with scan code 0, more give scan code and character
// (4800 is the cursor key Up, 0000 what Ctrl-Break leaves). Exit status 1
// when the buffer is full or a word is no number.
    .code16
    .text
    .globl _start
_start:
    cld
flush:
    movb $0x01, %ah
    int $0x16
    jz 1f
    movb $0x00, %ah
    int $0x16
    jmp flush
1:
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
next:
    jcxz done
    lodsb
    decw %cx
    cmpb $' ', %al
    jbe next
    xorw %bx, %bx               // the value
digit:
    subb $'0', %al
    cmpb $9, %al
    jbe 1f
    andb $0xDF, %al             // lower-case letters as upper case
    subb $'A' - '0' - 10, %al
    cmpb $10, %al
    jb fail
    cmpb $15, %al
    ja fail
1:  shlw $4, %bx
    orb %al, %bl
    jcxz put
    lodsb
    decw %cx
    cmpb $' ', %al
    ja digit
put:
    pushw %cx
    movw %bx, %cx
    movb $0x05, %ah
    int $0x16
    popw %cx
    testb %al, %al
    jnz fail
    jmp next
done:
    movw $0x4C00, %ax
    int $0x21
fail:
    movw $0x4C01, %ax
    int $0x21

    .section .note.GNU-stack, "", @progbits
