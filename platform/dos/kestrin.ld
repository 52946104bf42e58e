/* The .COM image: one flat segment from offset 100h, the start-up code
   first. The zero-initialised data, the program-wide state among it, follows
   the image; the start-up code clears it, and the stack lives above it.
   Nothing runs before the program: a static constructor would show up here
   as an unplaced .init_array section, which the link refuses. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room kept for the stack between the end of the data and the top of the segment. */
StackReserve = 0x2000;

/* The command tail in the program segment prefix. */
DosCommandTail = 0x80;

PHDRS
{
    code PT_LOAD FLAGS(5);
    data PT_LOAD FLAGS(6);
}

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    } :code
    .rodata : {
        *(.rodata .rodata.*)
    } :code
    .data : {
        *(.data .data.*)
    } :data
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __start_kestrin_state = .;
        KEEP(*(kestrin_state))
        __stop_kestrin_state = .;
        __bss_end = .;
    } :data
    /* Made by the linker even when nothing needs them; the program must not. */
    .unused : {
        *(.got .got.plt .igot.plt .iplt .plt)
        *(.rel.* .rela.*)
    } :data
    ASSERT(SIZEOF(.unused) == 0, "KESTRIN.COM must need no dynamic linking")

    __stack_floor = __bss_end + StackReserve;
    ASSERT(__stack_floor <= 0xFFF0, "KESTRIN.COM leaves too little room for its stack")

    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.debug*)
    }
}
