// Puts the images of a loaded UOF object into the control stores of the
// target chip's microengines (see fast_access.h), fills unused words when
// an image asks for it, and verifies each control store by reading it
// back. Status codes are those of uof_reader.h.
#pragma once

#include <cstdint>

#include "chip/uof_reader.h"

// Writes page 0 of every image, in image order; the first failure ends it.
int uof_write_ustores(Uof_object* object);
// Page 0 of the image of that name (compared in lower case).
int uof_write_image(Uof_object* object, const char* image_name);
// One page of an image into every microengine of its engine word.
int uof_write_image_ustore(Uof_object* object, const char* image_name, int page);
// Microengine e against the image assigned to it; 0x8206 when none is.
int uof_verify_ustore(Uof_object* object, int engine);
// Every microengine of the named image's engine word.
int uof_verify_image(Uof_object* object, const char* image_name);
// Microengine e against the words of the image's first page (the page the
// loader writes); fill words are not compared.
int uof_verify_image_ustore(const Uof_string_table& strings, Uof_image* image, int engine);

int uof_write_ustore_word(uint32_t engine_mask, uint32_t address, uint32_t value);
int uof_read_ustore_word(int engine, uint32_t address, uint32_t* word);
