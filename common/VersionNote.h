#pragma once
/*
 * Embeds a file version record in the ELF file being built, so that it can be read from the
 * file without loading it (common::GetFileVersionText). Use the macro once per program or
 * shared library, in any one source file at file scope:
 *
 *     #include "common/VersionNote.h"
 *     CALVO_EMBED_FILE_VERSION(1, 27, 2, 2);
 *
 * The record is an ELF note (section ".note.calvo.version", owner "Calvo", type 1) whose
 * descriptor holds the four version numbers as 32-bit words in the file's byte order,
 * followed by the same version as NUL-terminated text. Plain C; needs no library.
 */

#include <stdint.h>

#define CALVO_VERSION_NOTE_SECTION ".note.calvo.version"
#define CALVO_VERSION_NOTE_OWNER "Calvo"
#define CALVO_VERSION_NOTE_TYPE 1u
#define CALVO_VERSION_NOTE_TEXT_SIZE 24 /* fits "65535.65535.65535.65535" */

struct CalvoVersionNote {
    uint32_t nNameSize; /* sizeof "Calvo" including its NUL */
    uint32_t nDescSize; /* sizeof aVersion + sizeof sText */
    uint32_t nType;
    char sOwner[8]; /* "Calvo", padded to 4 bytes */
    uint32_t aVersion[4];
    char sText[CALVO_VERSION_NOTE_TEXT_SIZE];
};

#define CALVO_EMBED_FILE_VERSION(major, minor, release, build)                                     \
    __attribute__((section(CALVO_VERSION_NOTE_SECTION), used,                                      \
                   aligned(4))) static const struct CalvoVersionNote calvoFileVersionNote = {      \
        sizeof(CALVO_VERSION_NOTE_OWNER),                                                          \
        4 * sizeof(uint32_t) + CALVO_VERSION_NOTE_TEXT_SIZE,                                       \
        CALVO_VERSION_NOTE_TYPE,                                                                   \
        CALVO_VERSION_NOTE_OWNER,                                                                  \
        {(major), (minor), (release), (build)},                                                    \
        #major "." #minor "." #release "." #build}
