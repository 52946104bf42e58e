// The test host's entry at 0060:0000 and the few pieces that must be written
// in assembly: the interrupt entries, which move to a stack of the host's
// own, a far interrupt call with a whole register set, and the start of
// the program.
    .code16gcc
    .section .startup, "ax"
    .globl _start
_start:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $MainStackTop, %esp
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movb %dl, BootDrive
    calll HostMain
1:  hlt
    jmp 1b

// An interrupt entry: the caller's registers go into a frame (AX, BX, CX,
// DX, SI, DI, BP, DS, ES, Flags, then the caller's SS and SP), the handler
// runs on the given stack with the frame's address, and the registers and
// flags come back from the frame, as the handler left them.
.macro INTERRUPT_ENTRY name, frame, stack, handler
    .globl \name
\name:
    movw %ax, %cs:\frame+0
    movw %bx, %cs:\frame+2
    movw %cx, %cs:\frame+4
    movw %dx, %cs:\frame+6
    movw %si, %cs:\frame+8
    movw %di, %cs:\frame+10
    movw %bp, %cs:\frame+12
    movw %ds, %cs:\frame+14
    movw %es, %cs:\frame+16
    movw %ss, %cs:\frame+20
    movw %sp, %cs:\frame+22
    movw %sp, %bp
    movw %ss:4(%bp), %ax        // the flags of the interrupt frame
    movw %ax, %cs:\frame+18
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $\stack, %esp
    cld
    sti
    pushl $\frame
    calll \handler
    movw %cs:\frame+20, %ss
    movw %cs:\frame+22, %sp
    movw %sp, %bp
    movw %cs:\frame+18, %ax
    movw %ax, %ss:4(%bp)
    movw %cs:\frame+0, %ax
    movw %cs:\frame+2, %bx
    movw %cs:\frame+4, %cx
    movw %cs:\frame+6, %dx
    movw %cs:\frame+8, %si
    movw %cs:\frame+10, %di
    movw %cs:\frame+12, %bp
    movw %cs:\frame+16, %es
    movw %cs:\frame+14, %ds
    iretw
.endm

    .text
    INTERRUPT_ENTRY DosEntry, DosFrame, DosStackTop, DosCall
    INTERRUPT_ENTRY DiskEntry, DiskFrame, DiskStackTop, DiskCall
    INTERRUPT_ENTRY StrayEntry, StrayFrame, StrayStackTop, StrayCall
    INTERRUPT_ENTRY KeyboardEntry, KeyboardFrame, KeyboardStackTop, KeyboardCall

    .globl QuietEntry
QuietEntry:
    iretw

// FarInterrupt(Frame* registers, uint16_t offset, uint16_t segment): calls
// the handler at segment:offset as INT does, with every register of the
// frame in; they and the flags go back into the frame.
    .globl FarInterrupt
FarInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %ebx
    movw %bx, CallFrame
    movw 24(%esp), %ax
    movw %ax, CallTarget
    movw 28(%esp), %ax
    movw %ax, CallTarget+2
    movw 0(%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %si
    movw 10(%bx), %di
    movw 12(%bx), %bp
    movw 16(%bx), %es
    pushw 14(%bx)
    pushw 2(%bx)
    popw %bx
    popw %ds
    pushfw
    lcallw *%cs:CallTarget
    pushfw
    pushw %ds
    pushw %bx
    movw %cs, %bx
    movw %bx, %ds
    movw CallFrame, %bx
    movw %ax, 0(%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %si, 8(%bx)
    movw %di, 10(%bx)
    movw %bp, 12(%bx)
    movw %es, 16(%bx)
    popw 2(%bx)
    popw 14(%bx)
    popw 18(%bx)
    movw %cs, %ax
    movw %ax, %es
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

// StartProgram(uint16_t segment): DOS's way into a .COM program: every
// segment register the program segment prefix, SP at FFFEh over a zero
// word, IP 100h.
    .globl StartProgram
StartProgram:
    movw 4(%esp), %ax
    cli
    movw %ax, %ss
    movl $0xFFFE, %esp
    movw $0, %ss:0xFFFE
    sti
    movw %ax, %ds
    movw %ax, %es
    pushw %ax
    pushw $0x0100
    xorw %ax, %ax
    xorw %bx, %bx
    movw $0x00FF, %cx
    xorw %si, %si
    xorw %di, %di
    xorw %bp, %bp
    lretw

    .bss
    .globl BootDrive
BootDrive:
    .byte 0
    .balign 2
CallFrame:
    .word 0
CallTarget:
    .word 0, 0
    .globl DosFrame, DiskFrame, StrayFrame
DosFrame:
    .space 24
DiskFrame:
    .space 24
StrayFrame:
    .space 24
KeyboardFrame:
    .space 24
    .balign 16
    .space 3072
MainStackTop:
    .space 3072
DosStackTop:
    .space 2048
DiskStackTop:
    .space 1024
StrayStackTop:
    .space 1024
KeyboardStackTop:

    .section .note.GNU-stack, "", @progbits
