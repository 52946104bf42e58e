// Handlers the program installs while it runs. They are entered with any DS,
// so each one reaches the program's variables through CS, which in the tiny
// model is the segment of the data as well.
    .code16gcc
    .text

// INT 1Bh, raised by the BIOS keyboard handler on Ctrl-Break: only noted
// here, and acted on at the next key read or console write.
    .globl DosBreakHandler
DosBreakHandler:
    movb $1, %cs:DosBreakPending
    iretw

// INT 23h, raised by DOS when it meets ^C during one of its calls: noted the
// same way; returning with IRET lets DOS go on with the call.
    .globl DosControlCHandler
DosControlCHandler:
    movb $1, %cs:DosBreakPending
    iretw

// INT 24h, a critical error during a DOS call: no prompt; the number is kept
// (plus one, so that 0 means none) and the call fails. Where DOS does not
// allow Fail, Ignore is the answer that still keeps the program in charge.
    .globl DosCriticalErrorHandler
DosCriticalErrorHandler:
    pushw %ax
    movw %di, %ax
    incb %al
    movb %al, %cs:DosCriticalError
    popw %ax
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    movb $0, %al
1:  iretw

    .bss
    .globl DosBreakPending
    .globl DosCriticalError
DosCriticalError:
    .byte 0
DosBreakPending:
    .byte 0

    .section .note.GNU-stack, "", @progbits
