/* The test host: one flat image loaded at 0060:0000 by the boot sector,
   which reads LoaderSectors (40) sectors of it; its zero-initialised data and
   stacks follow the image and must end below the lowest program segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PHDRS
{
    code PT_LOAD FLAGS(5);
    data PT_LOAD FLAGS(6);
}

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    } :code
    .rodata : { *(.rodata .rodata.*) } :code
    .data : { *(.data .data.*) } :data
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    } :data
    .unused : {
        *(.got .got.plt .igot.plt .iplt .plt)
        *(.rel.* .rela.*)
        *(.init_array .init_array.* .ctors .ctors.*)
    } :data
    ASSERT(SIZEOF(.unused) == 0, "the test host must need no dynamic linking or constructors")
    ASSERT(__image_end <= 40 * 512, "the test host is longer than the boot sector reads")
    ASSERT(0x600 + __bss_end <= 0x8000, "the test host reaches the lowest program segment")
    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.debug*)
    }
}
