#include "calls.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char* skipSpaces(const char* at) {
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

/* The integer spelled by the whole of [begin, end), when it is one. */
static int readInteger(const char* begin, const char* end, int32_t* value) {
  char digits[16];
  char* stop = NULL;
  long parsed;
  const size_t length = (size_t)(end - begin);
  if (length == 0 || length >= sizeof digits) return 0;
  memcpy(digits, begin, length);
  digits[length] = '\0';
  if (!(isdigit((unsigned char)digits[0]) ||
        (digits[0] == '-' && isdigit((unsigned char)digits[1]))))
    return 0;
  errno = 0;
  parsed = strtol(digits, &stop, 10);
  if (errno != 0 || *stop != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return 0;
  *value = (int32_t)parsed;
  return 1;
}

static const char* parseArgument(const char* at, struct Call* call) {
  const char* begin = skipSpaces(at);
  const char* end = begin;
  const int index = call->argumentCount;
  size_t length;
  if (index == CALL_MAX_ARGUMENTS) return NULL;
  while (*end != '\0' && *end != ',' && *end != ')') ++end;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  length = (size_t)(end - begin);
  if (length == 0 || length >= CALL_MAX_TEXT) return NULL;
  if (readInteger(begin, end, &call->value[index])) {
    call->isText[index] = 0;
  } else {
    call->isText[index] = 1;
    memcpy(call->text[index], begin, length);
    call->text[index][length] = '\0';
  }
  ++call->argumentCount;
  return skipSpaces(end);
}

int parseCalls(const char* text, struct Call* calls, int capacity) {
  const char* at = skipSpaces(text);
  int count = 0;
  while (*at != '\0') {
    struct Call* call = &calls[count];
    size_t length = 0;
    if (count == capacity) return -1;
    memset(call, 0, sizeof *call);
    while (isalnum((unsigned char)at[length]) || at[length] == '_') ++length;
    if (length == 0 || length >= sizeof call->name) return -1;
    memcpy(call->name, at, length);
    at = skipSpaces(at + length);
    if (*at++ != '(') return -1;
    at = skipSpaces(at);
    while (*at != ')') {
      if (call->argumentCount > 0 && *at++ != ',') return -1;
      at = parseArgument(at, call);
      if (at == NULL) return -1;
    }
    at = skipSpaces(at + 1);
    ++count;
    if (*at == ';')
      at = skipSpaces(at + 1);
    else if (*at != '\0')
      return -1;
  }
  return count;
}

int parseResults(const char* text, int32_t* results, int capacity) {
  int count = 0;
  const char* at = text;
  while (*at != '\0') {
    const char* end = at;
    if (count == capacity) return -1;
    while (*end != '\0' && *end != ',') ++end;
    if (!readInteger(at, end, &results[count])) return -1;
    ++count;
    at = *end == ',' ? end + 1 : end;
  }
  return count;
}
