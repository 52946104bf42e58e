// Entry of the .COM program at offset 100h. DOS has set CS = DS = ES = SS to
// the program segment prefix and SP near the top of the segment. The start-up
// checks the processor and DOS, makes sure the stack has room above the
// program, clears the zero-initialised data, which DOS does not, and hands
// over to DosMain.
    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld
    // An 8086 or 80286 keeps FLAGS bits 12 to 15 fixed (all set, or all clear
    // in real mode); only a 386 or later lets bit 14 (NT) be changed freely.
    pushf
    popw %ax
    movw %ax, %bx
    xorw $0x4000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    pushw %bx
    popf
    xorw %bx, %ax
    testw $0x4000, %ax
    movw $NeedProcessorText, %dx
    jz refuse
    // Fail on INT 24h, which keeps critical errors away from the user, came with DOS 3.
    movb $0x30, %ah
    int $0x21
    cmpb $3, %al
    movw $NeedDosText, %dx
    jb refuse
    // 32-bit addressing through ESP needs its high word clear.
    movzwl %sp, %esp
    cmpw $__stack_floor, %sp
    movw $NeedMemoryText, %dx
    jb refuse
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll DosMain
refuse:
    movb $0x09, %ah
    int $0x21
    movw $0x4CFF, %ax
    int $0x21

NeedProcessorText:
    .ascii "Kestrin needs a 386 or later processor.\r\n$"
NeedDosText:
    .ascii "Kestrin needs DOS 3 or later.\r\n$"
NeedMemoryText:
    .ascii "Insufficient memory\r\n$"

    .section .note.GNU-stack, "", @progbits
