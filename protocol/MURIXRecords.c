/* The configuration records: one table per service, fields in wire order. */

#include "protocol/MURIXRecords.h"

/* A number field with the same width in all three forms. For example, NUM("checksum", 4) gives
   widths {4, 4, 4} and bChars 0. */
#define NUM(name, w)                                                                               \
    { name, MURIX_FIELD_NUMBER, {w, w, w}, 0 }
/* Widths are given per form, in the order short, short with wide id, long. A width of 0 leaves the
   field out of that form, so DLC and element id exist only in the long form. */
#define NUM3(name, s, sw, l)                                                                       \
    { name, MURIX_FIELD_NUMBER, {s, sw, l}, 0 }
/* A text field that is w bytes wide in every form and holds at most chars characters. TEXT("name",
   25, 24) always leaves at least one closing zero. */
#define TEXT(name, w, chars)                                                                       \
    { name, MURIX_FIELD_TEXT, {w, w, w}, chars }

/* Each table is sized by its *_FIELDS enum, so the field enum indexes straight into the table, and
   LAYOUT's sizeof count equals that enum. */
static const MURIX_FIELD kControl[MURIX_CTL_FIELDS] = {
    NUM("service", 1),
    NUM("command", 1),
};

static const MURIX_FIELD kConfigInfo[MURIX_INFO_FIELDS] = {
    NUM("service", 1),
    NUM("config number", 1),
    NUM("main version", 1),
    NUM("sub version", 1),
    NUM("year", 1),
    NUM("month", 1),
    NUM("day", 1),
    NUM("checksum", 4),
    NUM("config mask 0", 1),
    NUM("config mask 1", 1),
    NUM("config mask 2", 1),
    NUM("config mask 3", 1),
    NUM("config mask 4", 1),
    NUM("config mask 5", 1),
    NUM("config mask 6", 1),
    NUM("config mask 7", 1),
    /* A text of 41 characters fills its field without a closing zero. */
    TEXT("file name", 41, 41),
    TEXT("remark", 41, 41),
    TEXT("name", 41, 41),
};

/* Worked sizes: the short form is 1+1+2+2+1+1+1+25 = 34 bytes, the wide-id form is 36, and the
   long form adds DLC 1 and element id 4 to reach 41. */
static const MURIX_FIELD kSymbol[MURIX_SYM_FIELDS] = {
    NUM("service", 1),    NUM("kind", 1),         NUM3("CAN id", 2, 4, 4),
    NUM3("DLC", 0, 0, 1), NUM("cycle time", 2),   NUM("sensor", 1),
    NUM("enabled", 1),    NUM("remote frame", 1), NUM3("element id", 0, 0, 4),
    TEXT("name", 25, 24),
};

static const MURIX_FIELD kVariable[MURIX_VAR_FIELDS] = {
    NUM("service", 1),
    NUM("I/O function", 1),
    NUM("I/O number", 1),
    NUM("scale", 4),
    NUM("offset", 4),
    NUM("length", 1),
    NUM("byte index", 1),
    NUM("bit index", 1),
    NUM("data type", 1),
    NUM("data format", 1),
    NUM("kind", 1),
    NUM3("CAN id", 2, 4, 4),
    NUM3("element id", 0, 0, 2),
    TEXT("name", 25, 24),
    TEXT("unit", 9, 8),
    NUM("enabled", 1),
};

static const MURIX_FIELD kDefaultValue[MURIX_DEF_FIELDS] = {
    NUM("service", 1),
    NUM("I/O function", 1),
    NUM("I/O number", 1),
    NUM("default value", 4),
};

static const MURIX_FIELD kFuncBlock[MURIX_FB_FIELDS] = {
    NUM("service", 1),
    NUM("function code", 2),
    NUM("input 1 I/O function", 1),
    NUM("input 1 I/O number", 1),
    NUM("input 2 I/O function", 1),
    NUM("input 2 I/O number", 1),
    NUM("output I/O function", 1),
    NUM("output I/O number", 1),
    NUM("parameter 1", 4),
    NUM("parameter 2", 4),
    NUM("parameter 3", 4),
    NUM("parameter 4", 4),
    NUM("parameter 5", 4),
    NUM("parameter 6", 4),
    NUM("cycle time", 2),
    NUM("enable", 1),
};

#define LAYOUT(name, service, fields)                                                              \
    { name, service, sizeof fields / sizeof fields[0], fields }

static const MURIX_RECORD_LAYOUT kLayouts[] = {
    LAYOUT("control", MURIX_REC_CONTROL, kControl),
    LAYOUT("configuration info", MURIX_REC_CONFIG_INFO, kConfigInfo),
    LAYOUT("symbol", MURIX_REC_SYMBOL, kSymbol),
    LAYOUT("variable", MURIX_REC_VARIABLE, kVariable),
    LAYOUT("default value", MURIX_REC_DEFAULT_VALUE, kDefaultValue),
    LAYOUT("function block", MURIX_REC_FUNC_BLOCK, kFuncBlock),
};

const MURIX_RECORD_LAYOUT* MURIX_RecordLayouts(size_t* count) {
    if (count)
        *count = sizeof kLayouts / sizeof kLayouts[0];
    return kLayouts;
}

/* Linear search that returns the first layout with that service byte. A service with no table,
   such as 3, gives NULL. */
const MURIX_RECORD_LAYOUT* MURIX_RecordLayout(uint8_t service) {
    for (size_t i = 0; i < sizeof kLayouts / sizeof kLayouts[0]; ++i)
        if (kLayouts[i].bService == service)
            return &kLayouts[i];
    return NULL;
}

/* A form cast from an int may lie outside the enum; it is rejected here before it is used as an
   index into aWidth. */
static int ValidForm(MURIX_RECORD_FORM form) {
    return form >= MURIX_FORM_SHORT && form < MURIX_FORM_COUNT;
}

/* The sum of the field widths in that form, where fields absent from the form add 0. A null layout
   or bad form also gives 0. */
size_t MURIX_RecordSize(const MURIX_RECORD_LAYOUT* layout, MURIX_RECORD_FORM form) {
    size_t size = 0;
    if (!layout || !ValidForm(form))
        return 0;
    for (unsigned i = 0; i < layout->bFieldCount; ++i)
        size += layout->pFields[i].aWidth[form];
    return size;
}

/* With longForm set, only the long size can match. Otherwise the short form is tried before the
   wide-id one, so a layout where both sizes are equal (default value: 7 bytes in every form)
   reports MURIX_FORM_SHORT. */
int MURIX_RecordFormOfSize(const MURIX_RECORD_LAYOUT* layout, size_t size, int longForm) {
    if (longForm)
        return MURIX_RecordSize(layout, MURIX_FORM_LONG) == size ? MURIX_FORM_LONG : -1;
    if (MURIX_RecordSize(layout, MURIX_FORM_SHORT) == size)
        return MURIX_FORM_SHORT;
    if (MURIX_RecordSize(layout, MURIX_FORM_SHORT_WIDE_ID) == size)
        return MURIX_FORM_SHORT_WIDE_ID;
    return -1;
}

/* The offset is the sum of the widths of all earlier fields in the same form. For example, the
   symbol DLC in the long form sits at 1+1+4 = 6 with width 1. On failure, *offset and *width are
   left untouched. */
int MURIX_FieldPlace(const MURIX_RECORD_LAYOUT* layout, MURIX_RECORD_FORM form, unsigned field,
                     size_t* offset, size_t* width) {
    size_t at = 0;
    if (!layout || !ValidForm(form) || field >= layout->bFieldCount ||
        layout->pFields[field].aWidth[form] == 0)
        return 0;
    for (unsigned i = 0; i < field; ++i)
        at += layout->pFields[i].aWidth[form];
    *offset = at;
    *width = layout->pFields[field].aWidth[form];
    return 1;
}

/* The field's place when it is of the given type and lies within size bytes. */
static int Place(const MURIX_RECORD_LAYOUT* layout, MURIX_RECORD_FORM form, unsigned field,
                 uint8_t type, size_t size, size_t* offset, size_t* width) {
    /* Adds two checks: a type check and a fit check. A 30-byte short symbol record rejects the
       name field at offset 9, because 9+25 = 34 is greater than 30. */
    if (!MURIX_FieldPlace(layout, form, field, offset, width))
        return 0;
    return layout->pFields[field].bType == type && *offset + *width <= size;
}

int MURIX_PutNumber(uint8_t* record, size_t capacity, const MURIX_RECORD_LAYOUT* layout,
                    MURIX_RECORD_FORM form, unsigned field, uint32_t value) {
    size_t offset = 0, width = 0;
    /* The type is checked before the width, so a text field gives 0 even in a form that lacks it.
       A number field missing from the form returns 1 without writing, which lets a caller fill
       every field for any form. */
    if (!layout || !ValidForm(form) || field >= layout->bFieldCount ||
        layout->pFields[field].bType != MURIX_FIELD_NUMBER)
        return 0;
    if (layout->pFields[field].aWidth[form] == 0)
        return 1; /* not in this form */
    if (!Place(layout, form, field, MURIX_FIELD_NUMBER, capacity, &offset, &width))
        return 0;
    /* Writes from the last byte backwards, shifting value right each time. High bytes beyond the
       width are dropped: 0x12345678 in a 2-byte field becomes 0x56 0x78. */
    for (size_t i = width; i-- > 0; value >>= 8)
        record[offset + i] = (uint8_t)value;
    return 1;
}

int MURIX_PutText(uint8_t* record, size_t capacity, const MURIX_RECORD_LAYOUT* layout,
                  MURIX_RECORD_FORM form, unsigned field, const uint8_t* text, size_t count) {
    size_t offset = 0, width = 0;
    /* Unlike MURIX_PutNumber, a text field absent from the form fails here with 0. */
    if (!Place(layout, form, field, MURIX_FIELD_TEXT, capacity, &offset, &width))
        return 0;
    /* Caps count at bChars, then zero-fills the rest of the width. A 41-character text fills its
       41-byte field with no zero. */
    if (count > layout->pFields[field].bChars)
        count = layout->pFields[field].bChars;
    for (size_t i = 0; i < width; ++i)
        record[offset + i] = i < count ? text[i] : 0;
    return 1;
}

uint32_t MURIX_GetNumber(const uint8_t* record, size_t size, const MURIX_RECORD_LAYOUT* layout,
                         MURIX_RECORD_FORM form, unsigned field) {
    size_t offset = 0, width = 0;
    uint32_t value = 0;
    /* A missing field, a field out of range and a stored zero all return 0 and cannot be told
       apart. */
    if (!Place(layout, form, field, MURIX_FIELD_NUMBER, size, &offset, &width))
        return 0;
    /* Big-endian assembly. No number field in these tables is wider than 4 bytes, so the value
       fits in 32 bits. */
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | record[offset + i];
    return value;
}

const uint8_t* MURIX_GetText(const uint8_t* record, size_t size, const MURIX_RECORD_LAYOUT* layout,
                             MURIX_RECORD_FORM form, unsigned field, size_t* length) {
    size_t offset = 0, width = 0, n = 0;
    if (!Place(layout, form, field, MURIX_FIELD_TEXT, size, &offset, &width))
        return NULL;
    /* Counting stops at the first zero or at the field's width. The returned pointer points into
       the record and is not zero-terminated when the text fills the field. */
    while (n < width && record[offset + n] != 0)
        ++n;
    *length = n;
    return record + offset;
}
