# A small i386 program for the symbol readers' tests (linked at 0x8049000 by the build): a
# global and a local function with their sizes, a label inside one without a size, a data
# object and an absolute symbol.
    .text
    .globl zq_entry
    .type zq_entry, @function
zq_entry:
    call zq_helper
    ret
    .size zq_entry, .-zq_entry
    .type zq_helper, @function
zq_helper:
    nop
zq_inner:
    nop
    ret
    .size zq_helper, .-zq_helper
    .data
    .globl zq_counter
    .type zq_counter, @object
zq_counter:
    .long 0
    .size zq_counter, 4
    .globl zq_limit
    .set zq_limit, 0x1234
