/*
 * Turns stored decimal text into a number in one forward scan.
 */
#include "messages/msg_parse.h"

namespace messages {

int32_t parseMsgNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // Unsigned, so overflow wraps instead of being undefined: "4294967295" ends as -1.
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + uint32_t(s[i] - '0');
  return int32_t(neg ? 0u - v : v);
}


}  // namespace messages
