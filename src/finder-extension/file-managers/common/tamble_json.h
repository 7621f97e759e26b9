#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* A small JSON reader for the plug-ins: the helper's answers and its prepared menus are all they
 * read, and a file manager should not load a JSON library (and what it links) for them on its
 * first right-click. Strict RFC 8259 text, UTF-8, nesting bounded; anything else is no value. */

typedef enum {
    TAMBLE_JSON_NULL,
    TAMBLE_JSON_BOOL,
    TAMBLE_JSON_INT, /* a number written without fraction or exponent that fits 64 bits */
    TAMBLE_JSON_DOUBLE, /* any other number */
    TAMBLE_JSON_STRING,
    TAMBLE_JSON_ARRAY,
    TAMBLE_JSON_OBJECT,
} TambleJsonType;

typedef struct TambleJson TambleJson;

/* The value the text holds, or NULL when it is not one JSON value (or nests deeper than
 * TAMBLE_JSON_MAX_DEPTH). `text` need not end in a NUL; it may hold none before `length`. */
#define TAMBLE_JSON_MAX_DEPTH 64
TambleJson *tamble_json_parse(const char *text, gsize length);
void tamble_json_free(TambleJson *value);

/* Each takes NULL for a value and answers as for a value of another type. */
gboolean tamble_json_is(const TambleJson *value, TambleJsonType type);
gboolean tamble_json_bool(const TambleJson *value); /* FALSE unless a true boolean */
gint64 tamble_json_int(const TambleJson *value); /* 0 unless TAMBLE_JSON_INT */
const char *tamble_json_string(const TambleJson *value); /* NULL unless a string */
/* An object's member (the last one of that name), or NULL. */
TambleJson *tamble_json_member(const TambleJson *object, const char *name);
/* An array's length (0 for anything else) and its element at `index` (NULL past its end). */
guint tamble_json_length(const TambleJson *array);
TambleJson *tamble_json_element(const TambleJson *array, guint index);

G_END_DECLS
