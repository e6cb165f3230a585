/* Key = value configuration files of the dual-pol processing: sections in
   square brackets, comments from "#" to the line end. The parser reads a
   whole file into stored lines and hands out the assignments one by one.

     key = value # note      key "key", value "value", comment " note"
     [ name extra ]          opens section "name"
     a = b = c               key "a", value "b = c"
     path = /a#b             key "path", value "/a", comment "b"

   The records are plain and their order is fixed: host programs read the
   fields directly.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_CONF_PAR_H
#define POLPROC_CONF_PAR_H

#include <stdint.h>

#include "polproc_export.h"

POLPROC_BEGIN_DECLS

/* One stored line. Every string is owned by the parser and may be NULL. */
typedef struct conf_par_item {
    char* section; /* section of the line; "" before the first header; the new name on a header line */
    char* key;     /* NULL unless the line is an assignment with a key and a value */
    char* value;
    char* comment; /* text after the comment character; NULL when nothing follows it */
} conf_par_item;

typedef struct conf_par {
    uint32_t mode;           /* kept for the caller; the parser does not act on it */
    char* assign_chars;      /* each character assigns; default "=" */
    char* blank_chars;       /* default a space and a tab */
    char* comment_chars;     /* default "#" */
    char* line_end_chars;    /* newline and carriage return */
    conf_par_item* items;    /* the stored lines in file order */
    uint64_t capacity;       /* slots of items */
    uint64_t count;          /* slots used */
    int32_t cursor;          /* next item conf_par_next examines */
    char* saved_locale;      /* numeric locale taken by conf_par_clear_locale */
    uint32_t locale_cleared; /* 1 while this parser holds LC_NUMERIC at "C" */
} conf_par;

/* A new empty parser with the default character sets; release it with
   conf_par_delete(). NULL when memory runs out. */
POLPROC_API conf_par* conf_par_new(void) POLPROC_NOEXCEPT;
/* Frees the parser and everything it holds; NULL is ignored. */
POLPROC_API void conf_par_delete(conf_par* parser) POLPROC_NOEXCEPT;
/* Stores mode; each set given (not NULL) is copied in place of the current
   one. A set that cannot be copied keeps the current one. */
POLPROC_API void conf_par_config(conf_par* parser, int mode, const char* assign_chars,
                                 const char* blank_chars, const char* comment_chars) POLPROC_NOEXCEPT;
/* Appends the lines of the file at path after the items already held; a
   line is one line however long it is. 0 when the file was read; 1 when
   path is NULL, the file cannot be opened or read, or memory runs out (the
   parser is then unchanged). A header without "]" writes "bad section" to
   standard error and keeps the current section. */
POLPROC_API int conf_par_parse(conf_par* parser, const char* path) POLPROC_NOEXCEPT;
/* The next item at or after the cursor that has a key and a value and,
   when section is not NULL, whose section equals it exactly; NULL when none
   is left. The item lives until the next conf_par_parse, conf_par_append
   or conf_par_delete of this parser. */
POLPROC_API conf_par_item* conf_par_next(conf_par* parser, const char* section) POLPROC_NOEXCEPT;
/* Sets the cursor back to the first item. */
POLPROC_API void conf_par_rewind(conf_par* parser) POLPROC_NOEXCEPT;
/* Appends copies of the record's strings as one item (NULL fields stay
   NULL). 0 when appended; 1 when memory runs out (nothing appended). */
POLPROC_API int conf_par_append(conf_par* parser, const conf_par_item* item) POLPROC_NOEXCEPT;
/* Writes nothing; always 1. */
POLPROC_API int conf_par_store(conf_par* parser) POLPROC_NOEXCEPT;
/* Switches the process's numeric locale to "C" and remembers the one in
   force, unless this parser holds it already; NULL does nothing. The
   library reads its own numbers in "C" whatever the locale is: this is
   for the host's own conversions. */
POLPROC_API void conf_par_clear_locale(conf_par* parser) POLPROC_NOEXCEPT;
/* Switches the numeric locale back to the remembered one (the
   environment's when none was kept), if this parser holds it. */
POLPROC_API void conf_par_restore_locale(conf_par* parser) POLPROC_NOEXCEPT;

POLPROC_END_DECLS

#endif /* POLPROC_CONF_PAR_H */
