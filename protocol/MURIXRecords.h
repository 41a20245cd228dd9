#pragma once
/*
 * The configuration records a module takes, field by field: the one table that
 * both the program's record builder and the module simulator work from.
 *
 * Every record starts with its service number. Numbers are big-endian; a text
 * field holds one byte per character and zeros after the text. Records come in
 * two forms: the short form for modules below MURIX protocol 2.0 and the long
 * form (element ids, DLC, 32-bit CAN ids) for 2.0 and later. In the short form
 * a 29-bit CAN id takes four bytes instead of two (MURIX_FORM_SHORT_WIDE_ID).
 *
 * Plain C, no allocation; usable from C and C++.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record services: byte 0 of every record. */
enum {
    MURIX_REC_SYMBOL = 1,
    MURIX_REC_VARIABLE = 2,
    MURIX_REC_DEFAULT_VALUE = 4,
    MURIX_REC_FUNC_BLOCK = 7,
    MURIX_REC_CONFIG_INFO = 127,
    MURIX_REC_CONTROL = 0xF0
};

/* Commands of the control record. */
enum { MURIX_CONTROL_CLEAR = 1, MURIX_CONTROL_END = 2 };

/* The kind byte of symbol and variable records. */
enum { MURIX_ELEMENT_KIND = 1 };

/* Bit 31 of a 4-byte CAN id field marks a 29-bit identifier. */
#define MURIX_CAN_ID_EXTENDED 0x80000000u

/* Byte-order code of the variable record's data-format field. */
enum { MURIX_FORMAT_INTEL = 0, MURIX_FORMAT_MOTOROLA = 1 };

typedef enum MURIX_RECORD_FORM {
    MURIX_FORM_SHORT = 0,         /* below protocol 2.0: 2-byte CAN ids */
    MURIX_FORM_SHORT_WIDE_ID = 1, /* short form carrying a 29-bit id */
    MURIX_FORM_LONG = 2,          /* protocol 2.0 and later */
    MURIX_FORM_COUNT = 3
} MURIX_RECORD_FORM;

enum { MURIX_FIELD_NUMBER = 0, MURIX_FIELD_TEXT = 1 };

typedef struct MURIX_FIELD {
    const char* sName;
    uint8_t bType;                    /* MURIX_FIELD_NUMBER or MURIX_FIELD_TEXT */
    uint8_t aWidth[MURIX_FORM_COUNT]; /* bytes per form; 0: not in that form */
    uint8_t bChars;                   /* text: characters at most, zeros after */
} MURIX_FIELD;

typedef struct MURIX_RECORD_LAYOUT {
    const char* sName;
    uint8_t bService;
    uint8_t bFieldCount;
    const MURIX_FIELD* pFields; /* in wire order; index = the record's field enum */
} MURIX_RECORD_LAYOUT;

/* Fields of each record, in wire order. */
enum { MURIX_CTL_SERVICE, MURIX_CTL_COMMAND, MURIX_CTL_FIELDS };

enum {
    MURIX_INFO_SERVICE,
    MURIX_INFO_CONFIG_NO,
    MURIX_INFO_VERSION_MAIN,
    MURIX_INFO_VERSION_SUB,
    MURIX_INFO_YEAR, /* within the century */
    MURIX_INFO_MONTH,
    MURIX_INFO_DAY,
    MURIX_INFO_CHECKSUM,
    MURIX_INFO_CONFIG_MASK0, /* eight one-byte masks */
    MURIX_INFO_CONFIG_MASK7 = MURIX_INFO_CONFIG_MASK0 + 7,
    MURIX_INFO_FILE_NAME,
    MURIX_INFO_REMARK,
    MURIX_INFO_NAME,
    MURIX_INFO_FIELDS
};

enum {
    MURIX_SYM_SERVICE,
    MURIX_SYM_KIND,
    MURIX_SYM_CAN_ID,
    MURIX_SYM_DLC,
    MURIX_SYM_CYCLE_TIME, /* period of a sensor, else its time-out */
    MURIX_SYM_SENSOR,
    MURIX_SYM_ENABLED,
    MURIX_SYM_RTR,
    MURIX_SYM_ELEMENT_ID,
    MURIX_SYM_NAME,
    MURIX_SYM_FIELDS
};

enum {
    MURIX_VAR_SERVICE,
    MURIX_VAR_IO_FUNC,
    MURIX_VAR_IO_NO,
    MURIX_VAR_SCALE, /* scale x 65536, signed */
    MURIX_VAR_OFFSET,
    MURIX_VAR_LENGTH,
    MURIX_VAR_BYTE_INDEX,
    MURIX_VAR_BIT_INDEX, /* Motorola: the bit of the most significant bit */
    MURIX_VAR_DATA_TYPE,
    MURIX_VAR_DATA_FORMAT,
    MURIX_VAR_KIND,
    MURIX_VAR_CAN_ID,
    MURIX_VAR_ELEMENT_ID,
    MURIX_VAR_NAME,
    MURIX_VAR_UNIT,
    MURIX_VAR_ENABLED,
    MURIX_VAR_FIELDS
};

enum { MURIX_DEF_SERVICE, MURIX_DEF_IO_FUNC, MURIX_DEF_IO_NO, MURIX_DEF_VALUE, MURIX_DEF_FIELDS };

enum {
    MURIX_FB_SERVICE,
    MURIX_FB_FUNC_CODE,
    MURIX_FB_INPUT1_IO_FUNC,
    MURIX_FB_INPUT1_IO_NR,
    MURIX_FB_INPUT2_IO_FUNC,
    MURIX_FB_INPUT2_IO_NR,
    MURIX_FB_OUTPUT_IO_FUNC,
    MURIX_FB_OUTPUT_IO_NR,
    MURIX_FB_PARAM1, /* six 4-byte parameters */
    MURIX_FB_PARAM6 = MURIX_FB_PARAM1 + 5,
    MURIX_FB_CYCLE_TIME,
    MURIX_FB_ENABLE,
    MURIX_FB_FIELDS
};

/* The layout of a service's records; NULL for a service no record has. */
const MURIX_RECORD_LAYOUT* MURIX_RecordLayout(uint8_t service);

/* The layouts of all services, for walking the table. */
const MURIX_RECORD_LAYOUT* MURIX_RecordLayouts(size_t* count);

/* Bytes of a record in the form. */
size_t MURIX_RecordSize(const MURIX_RECORD_LAYOUT* layout, MURIX_RECORD_FORM form);

/* The form of a record of size bytes that a module of the given kind takes
   (longForm: protocol 2.0 or later); -1 when no form has that size. */
int MURIX_RecordFormOfSize(const MURIX_RECORD_LAYOUT* layout, size_t size, int longForm);

/* Offset and width of a field in the form; 0 when the form has no such field. */
int MURIX_FieldPlace(const MURIX_RECORD_LAYOUT* layout, MURIX_RECORD_FORM form, unsigned field,
                     size_t* offset, size_t* width);

/* Writes a number field (its low bytes, most significant first) into a record of
   capacity bytes. A field the form lacks is skipped. 0 when the field lies
   beyond the capacity or is a text. */
int MURIX_PutNumber(uint8_t* record, size_t capacity, const MURIX_RECORD_LAYOUT* layout,
                    MURIX_RECORD_FORM form, unsigned field, uint32_t value);

/* Writes at most the field's bChars characters of text (count bytes given) and
   zeros up to the field's width. */
int MURIX_PutText(uint8_t* record, size_t capacity, const MURIX_RECORD_LAYOUT* layout,
                  MURIX_RECORD_FORM form, unsigned field, const uint8_t* text, size_t count);

/* Reads a number field of a record of size bytes; 0 for a field the form lacks
   or one beyond size. */
uint32_t MURIX_GetNumber(const uint8_t* record, size_t size, const MURIX_RECORD_LAYOUT* layout,
                         MURIX_RECORD_FORM form, unsigned field);

/* The bytes of a text field up to its first zero: *length of them at the
   returned pointer; NULL for a field the form lacks or one beyond size. */
const uint8_t* MURIX_GetText(const uint8_t* record, size_t size, const MURIX_RECORD_LAYOUT* layout,
                             MURIX_RECORD_FORM form, unsigned field, size_t* length);

#ifdef __cplusplus
}
#endif
