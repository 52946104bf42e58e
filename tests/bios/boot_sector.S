// The hard disk's first sector: the BIOS (SeaBIOS or Bochs's) loads it at
// 0000:7C00 with DL = the boot drive. It reads the test host (the sectors that follow, LoaderSectors
// of them) to 0060:0000 through INT 13h 42h and jumps to it with DL kept.
    .code16
    .text
    .globl _start
_start:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7C00, %sp
    sti
    cld
    movb %dl, BootDrive
    movw $Packet, %si
    movb $0x42, %ah
    int $0x13
    jc failed
    movb BootDrive, %dl
    ljmp $0x0060, $0x0000
failed:
    movw $FailedText, %si
1:  lodsb
    testb %al, %al
    jz 2f
    outb %al, $0xE9
    jmp 1b
    // isa-debug-exit: QEMU ends with status 3, a failure of the rig; Bochs
    // ends at the word "Shutdown" on port 8900h.
2:  movb $1, %al
    outb %al, $0xF4
    movw $ShutdownWord, %si
    movw $0x8900, %dx
3:  lodsb
    testb %al, %al
    jz 4f
    outb %al, %dx
    jmp 3b
4:  cli
    hlt
    jmp 2b

    .equ LoaderSectors, 40
Packet:
    .byte 16, 0
    .word LoaderSectors
    .word 0x0000, 0x0060
    .quad 1
BootDrive:
    .byte 0
ShutdownWord:
    .asciz "Shutdown"
FailedText:
    .asciz "host: the boot sector could not read the test host\n"

    .org 510
    .word 0xAA55

    .section .note.GNU-stack, "", @progbits
