// DosDiskInterrupt(BiosRegisters* record): every register of the record in,
// INT 13h, every register and the flags out. The record's layout is AX, BX,
// CX, DX, BP, SI, DI, DS, ES, Flags, one word each.
    .code16gcc
    .text
    .globl DosDiskInterrupt
DosDiskInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw 24(%esp), %bx          // the record: above 20 bytes saved and the return address
    movw %bx, RecordInUse
    movw 16(%bx), %es
    movw 0(%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %bp
    movw 10(%bx), %si
    movw 12(%bx), %di
    pushw 14(%bx)
    pushw 2(%bx)
    popw %bx
    popw %ds
    int $0x13
    pushfw
    pushw %ds
    pushw %bx
    // SS is the program's own segment, and so is its data.
    pushw %ss
    popw %ds
    movw RecordInUse, %bx
    movw %ax, 0(%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %bp, 8(%bx)
    movw %si, 10(%bx)
    movw %di, 12(%bx)
    movw %es, 16(%bx)
    popw 2(%bx)
    popw 14(%bx)
    popw 18(%bx)
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .bss
RecordInUse:
    .word 0

    .section .note.GNU-stack, "", @progbits
