/* The built-in bitmap font, linked in as read-only data. The path is found through the
   include path (src/), so it assembles from any build directory. Aligned to 4 so the
   font's code point table can be used in place. */
    .section .rodata.font_stored, "a"
    .balign 4
    .global font_stored
    .type font_stored, %object
font_stored:
    .incbin "ui/font/velmora-mono.bin"
    .global font_stored_end
font_stored_end:
    .size font_stored, font_stored_end - font_stored

    .section .note.GNU-stack, "", %progbits
