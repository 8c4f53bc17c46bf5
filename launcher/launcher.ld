/* The launcher's sections: three, the fewest that a PE image with 0x200
   file and 0x1000 section alignment, code that is never writable, and base
   relocations can have. That keeps the headers within one 0x200 block.

   .text     code alone; read-only.
   .data     the command area, first, at the section's start, where
             launcher-stamp finds it; after it the other data and the
             import tables, which the loader fills in.
   .reloc    the base relocations, for ASLR.

   The area is the only thing in an input section named plain .data: the
   launcher is built with -fdata-sections, so other data comes in sections
   .data$NAME and .rdata$NAME.

   GNU ld takes the import directory from the symbols .idata$2 to .idata$6
   when they are defined, and from a section named .idata otherwise; the
   symbols below give it the tables' addresses (as RVAs) inside .data.
   The clang build gets the same layout from lld's /merge. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    KEEP (*(.data))
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes end the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
