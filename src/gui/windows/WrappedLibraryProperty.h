#pragma once
// One of the library's properties, put in a window's list in its place: what is read, the default and what
// is written to XML are the library's property's; a subclass checks or routes what is set (its `set`),
// passing it on to `d_library` as it sees fit. The library defines a class's properties once for every
// window of the class, so one wrapper a property serves every window (`Wraps` tells whether a window's list
// still holds the library's own).
#include <CEGUI/Property.h>

namespace CEGUI {

class WrappedLibraryProperty : public Property {
public:
    explicit WrappedLibraryProperty(Property& library)
        : Property(library.getName(), library.getHelp(), "", library.doesWriteXML(), library.getDataType(),
                   library.getOrigin()),
          d_library(library) {}

    bool Wraps(const Property* property) const { return property == &d_library; }

    String get(const PropertyReceiver* receiver) const override { return d_library.get(receiver); }
    bool isDefault(const PropertyReceiver* receiver) const override { return d_library.isDefault(receiver); }
    String getDefault(const PropertyReceiver* receiver) const override { return d_library.getDefault(receiver); }
    void writeXMLToStream(const PropertyReceiver* receiver, XMLSerializer& xml) const override {
        d_library.writeXMLToStream(receiver, xml);
    }
    bool isReadable() const override { return d_library.isReadable(); }
    bool isWritable() const override { return d_library.isWritable(); }
    bool doesWriteXML() const override { return d_library.doesWriteXML(); }

protected:
    Property& d_library;
};

}  // namespace CEGUI
