/*
 * Turns JSON text into a tree of heap-allocated values by recursive descent, then answers typed
 * questions about that tree. One cursor runs forward through the text: a value reader looks at the
 * first byte and hands over to the string, number or list reader, and the list reader calls back
 * into the value reader for its members. A NULL from a reader means malformed text and travels up
 * unchanged, each level freeing what it had built, so a caller gets a whole tree or nothing. The
 * tree has one owner, its root; the accessors lend pointers into it that end when the root is
 * freed.
 */
#include "tamble_json.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* `type` decides which union member may be read. Arrays and objects share `list`; in an object
   `names[i]` belongs to `values[i]`, and in an array `names` is NULL. */
struct TambleJson {
    TambleJsonType type;
    union {
        gboolean boolean;
        gint64 integer;
        double number;
        char *string;
        struct {
            TambleJson **values;
            char **names; /* objects only */
            guint length;
        } list;
    } as;
};

/* `end` is one past the last byte and bounds every read, since the text need not end in a NUL.
   `depth` counts the lists now open. */
typedef struct {
    const char *at;
    const char *end;
    int depth;
} Reader;

/* Frees children before their parent, recursing no deeper than the parser's nesting limit. It also
   takes the partly filled list of a failed read. */
void tamble_json_free(TambleJson *value)
{
    if (!value)
        return;
    if (value->type == TAMBLE_JSON_STRING) {
        g_free(value->as.string);
    } else if (value->type == TAMBLE_JSON_ARRAY || value->type == TAMBLE_JSON_OBJECT) {
        for (guint i = 0; i < value->as.list.length; ++i) {
            tamble_json_free(value->as.list.values[i]);
            if (value->as.list.names)
                g_free(value->as.list.names[i]);
        }
        g_free(value->as.list.values);
        g_free(value->as.list.names);
    }
    g_free(value);
}

static void skip_space(Reader *r)
{
    while (r->at < r->end && (*r->at == ' ' || *r->at == '\t' || *r->at == '\n' || *r->at == '\r'))
        ++r->at;
}

/* Leading space stays consumed even when `c` is not found, which does no harm between tokens.
   Inside a string it would lose text, so `read_string` doesn't use it. */
static gboolean take(Reader *r, char c)
{
    skip_space(r);
    if (r->at < r->end && *r->at == c) {
        ++r->at;
        return TRUE;
    }
    return FALSE;
}

/* Moves the cursor only on a full match and doesn't look at what follows: in "truex" the "x" is
   left for the caller, which finds no comma, bracket or end there. */
static gboolean take_word(Reader *r, const char *word)
{
    const gsize n = strlen(word);
    if ((gsize)(r->end - r->at) < n || memcmp(r->at, word, n) != 0)
        return FALSE;
    r->at += n;
    return TRUE;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Reads exactly four digits, or fails with the cursor unmoved. "00e9" gives 14 * 16 + 9 = 233. */
static gboolean read_hex4(Reader *r, gunichar *out)
{
    if (r->end - r->at < 4)
        return FALSE;
    gunichar value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit(r->at[i]);
        if (digit < 0)
            return FALSE;
        value = value * 16 + (gunichar)digit;
    }
    r->at += 4;
    *out = value;
    return TRUE;
}

/* A string's text, the opening quote already taken; NULL for a malformed one. A NUL, escaped or
 * not, is refused: no name the plug-ins read can hold one. */
static char *read_string(Reader *r)
{
    /* Most strings hold no escape: copied at once. */
    const char *plain = r->at;
    /* Looks ahead without moving the cursor, so when an escape or a control byte stops it, the
       slower loop below starts again from the string's first byte. */
    while (plain < r->end && *plain != '"' && *plain != '\\' && (unsigned char)*plain >= 0x20)
        ++plain;
    if (plain < r->end && *plain == '"') {
        if (!g_utf8_validate(r->at, plain - r->at, NULL))
            return NULL;
        char *text = g_strndup(r->at, (gsize)(plain - r->at));
        r->at = plain + 1;
        return text;
    }
    GString *text = g_string_new(NULL);
    for (;;) {
        if (r->at >= r->end)
            break;
        const unsigned char c = (unsigned char)*r->at++;
        if (c == '"') {
            /* Checked only at the closing quote, because bytes are appended singly and a
               multi-byte character may be incomplete before then. */
            if (!g_utf8_validate(text->str, (gssize)text->len, NULL))
                break;
            return g_string_free(text, FALSE);
        }
        if (c < 0x20)
            break;
        if (c != '\\') {
            g_string_append_c(text, (char)c);
            continue;
        }
        if (r->at >= r->end)
            break;
        const char escape = *r->at++;
        gunichar code = 0;
        switch (escape) {
        /* `continue` goes on to the string's next byte, while the `break` for 'u' leaves only the
           switch and reaches the hex digits below. Past the switch, `break` ends the loop and
           fails the string. */
        case '"': case '\\': case '/': g_string_append_c(text, escape); continue;
        case 'b': g_string_append_c(text, '\b'); continue;
        case 'f': g_string_append_c(text, '\f'); continue;
        case 'n': g_string_append_c(text, '\n'); continue;
        case 'r': g_string_append_c(text, '\r'); continue;
        case 't': g_string_append_c(text, '\t'); continue;
        case 'u': break;
        default: goto fail;
        }
        if (!read_hex4(r, &code))
            break;
        if (code >= 0xD800 && code <= 0xDBFF) {
            gunichar low = 0;
            if (!take_word(r, "\\u") || !read_hex4(r, &low) || low < 0xDC00 || low > 0xDFFF)
                break;
            /* Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if ((code >= 0xDC00 && code <= 0xDFFF) || code == 0) {
            break;
        }
        g_string_append_unichar(text, code);
    }
fail:
    g_string_free(text, TRUE);
    return NULL;
}

static TambleJson *new_value(TambleJsonType type)
{
    TambleJson *value = g_new0(TambleJson, 1);
    value->type = type;
    return value;
}

static TambleJson *read_number(Reader *r)
{
    const char *start = r->at;
    gboolean integral = TRUE;
    if (r->at < r->end && *r->at == '-')
        ++r->at;
    /* A leading zero stands alone: "012" reads as 0 and leaves "12", which the caller then
       refuses. */
    if (r->at < r->end && *r->at == '0') {
        ++r->at;
    } else if (r->at < r->end && *r->at >= '1' && *r->at <= '9') {
        while (r->at < r->end && g_ascii_isdigit(*r->at))
            ++r->at;
    } else {
        return NULL;
    }
    if (r->at < r->end && *r->at == '.') {
        integral = FALSE;
        ++r->at;
        if (r->at >= r->end || !g_ascii_isdigit(*r->at))
            return NULL;
        while (r->at < r->end && g_ascii_isdigit(*r->at))
            ++r->at;
    }
    if (r->at < r->end && (*r->at == 'e' || *r->at == 'E')) {
        integral = FALSE;
        ++r->at;
        if (r->at < r->end && (*r->at == '+' || *r->at == '-'))
            ++r->at;
        if (r->at >= r->end || !g_ascii_isdigit(*r->at))
            return NULL;
        while (r->at < r->end && g_ascii_isdigit(*r->at))
            ++r->at;
    }
    /* The conversion functions need a NUL-terminated string, which the input may not be. */
    char *literal = g_strndup(start, (gsize)(r->at - start));
    TambleJson *value = NULL;
    if (integral) {
        /* The conversion reports overflow only through errno, so an old value must be cleared
           first. 9223372036854775808 is one too large and becomes a double below. */
        errno = 0;
        const gint64 n = g_ascii_strtoll(literal, NULL, 10);
        if (errno == 0) {
            value = new_value(TAMBLE_JSON_INT);
            value->as.integer = n;
        }
    }
    if (!value) {
        value = new_value(TAMBLE_JSON_DOUBLE);
        value->as.number = g_ascii_strtod(literal, NULL);
    }
    g_free(literal);
    return value;
}

static TambleJson *read_value(Reader *r);

/* An array's or an object's members, the opening bracket already taken. */
static TambleJson *read_list(Reader *r, gboolean object)
{
    /* The outermost list has depth 1, so 64 nested lists pass and a 65th fails. The count isn't
       restored here, as a failure ends the whole parse. */
    if (++r->depth > TAMBLE_JSON_MAX_DEPTH)
        return NULL;
    TambleJson *list = new_value(object ? TAMBLE_JSON_OBJECT : TAMBLE_JSON_ARRAY);
    GPtrArray *values = g_ptr_array_new();
    GPtrArray *names = object ? g_ptr_array_new() : NULL;
    const char close = object ? '}' : ']';
    /* Only an empty list may close here. After a comma a value or name must follow, so "[1,]"
       fails. */
    gboolean ok = take(r, close);
    gboolean done = ok;
    while (!done) {
        char *name = NULL;
        if (object) {
            if (!take(r, '"') || !(name = read_string(r)) || !take(r, ':')) {
                g_free(name);
                break;
            }
        }
        TambleJson *value = read_value(r);
        if (!value) {
            g_free(name);
            break;
        }
        /* Value and name are added together, so both arrays stay equally long and a list that
           fails later can still be freed. */
        g_ptr_array_add(values, value);
        if (names)
            g_ptr_array_add(names, name);
        if (take(r, close))
            ok = done = TRUE;
        else if (!take(r, ','))
            break;
    }
    /* The length must be taken before the array wrapper is freed; FALSE keeps the element block,
       which the list then owns. */
    list->as.list.length = values->len;
    list->as.list.values = (TambleJson **)g_ptr_array_free(values, FALSE);
    list->as.list.names = names ? (char **)g_ptr_array_free(names, FALSE) : NULL;
    --r->depth;
    if (!ok) {
        tamble_json_free(list);
        return NULL;
    }
    return list;
}

static TambleJson *read_value(Reader *r)
{
    skip_space(r);
    if (r->at >= r->end)
        return NULL;
    const char c = *r->at;
    if (c == '{' || c == '[') {
        ++r->at;
        return read_list(r, c == '{');
    }
    if (c == '"') {
        ++r->at;
        char *text = read_string(r);
        if (!text)
            return NULL;
        TambleJson *value = new_value(TAMBLE_JSON_STRING);
        value->as.string = text;
        return value;
    }
    if (take_word(r, "true") || take_word(r, "false")) {
        TambleJson *value = new_value(TAMBLE_JSON_BOOL);
        value->as.boolean = c == 't';
        return value;
    }
    if (take_word(r, "null"))
        return new_value(TAMBLE_JSON_NULL);
    /* Whatever starts no other value ends here, and is refused unless it begins with a minus or a
       digit. */
    return read_number(r);
}

TambleJson *tamble_json_parse(const char *text, gsize length)
{
    if (!text)
        return NULL;
    Reader r = {text, text + length, 0};
    TambleJson *value = read_value(&r);
    skip_space(&r);
    /* Only space may follow the value: "1 2" is refused, and the value already read is freed. */
    if (value && r.at != r.end) {
        tamble_json_free(value);
        return NULL;
    }
    return value;
}

gboolean tamble_json_is(const TambleJson *value, TambleJsonType type)
{
    return value && value->type == type;
}

gboolean tamble_json_bool(const TambleJson *value)
{
    return tamble_json_is(value, TAMBLE_JSON_BOOL) && value->as.boolean;
}

gint64 tamble_json_int(const TambleJson *value)
{
    return tamble_json_is(value, TAMBLE_JSON_INT) ? value->as.integer : 0;
}

const char *tamble_json_string(const TambleJson *value)
{
    return tamble_json_is(value, TAMBLE_JSON_STRING) ? value->as.string : NULL;
}

TambleJson *tamble_json_member(const TambleJson *object, const char *name)
{
    if (!tamble_json_is(object, TAMBLE_JSON_OBJECT) || !name)
        return NULL;
    /* Searching from the back makes the last duplicate win: {"a":1,"a":2} answers 2 for "a". */
    for (guint i = object->as.list.length; i > 0; --i) {
        if (strcmp(object->as.list.names[i - 1], name) == 0)
            return object->as.list.values[i - 1];
    }
    return NULL;
}

guint tamble_json_length(const TambleJson *array)
{
    return tamble_json_is(array, TAMBLE_JSON_ARRAY) ? array->as.list.length : 0;
}

TambleJson *tamble_json_element(const TambleJson *array, guint index)
{
    /* The length is 0 for NULL and for other types, so this one comparison also guards the union
       access. */
    return index < tamble_json_length(array) ? array->as.list.values[index] : NULL;
}
