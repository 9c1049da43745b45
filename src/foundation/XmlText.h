#pragma once
// Text in XML attribute values and content: the five predefined entities.
#include <string>

// `text` with &, <, > and " written as entities (an apostrophe stays: values are written in double quotes).
std::string XmlEscaped(const std::string& text);
// `text` with the entities &amp; &lt; &gt; &quot; &apos; read back; anything else stays as it is.
std::string XmlUnescaped(const std::string& text);
