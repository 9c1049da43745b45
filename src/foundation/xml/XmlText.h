#pragma once
// Text in XML attribute values and content: the five predefined entities, and the references of the
// three blanks a parser would turn into spaces.
#include <string>

// `text` appended to `out` with &, <, >, " and ' written as entities, and a tab, a line feed and a carriage
// return as character references: a parser turns those three into spaces in an attribute value.
void AppendXmlEscaped(const std::string& text, std::string& out);
// The same, as a new string.
std::string XmlEscaped(const std::string& text);
// `text` with the entities &amp; &lt; &gt; &quot; &apos; and the references &#9; &#10; &#13; read back;
// anything else stays as it is.
std::string XmlUnescaped(const std::string& text);
