#pragma once
// A property put in a window's list in place of one of the library's, to check or route what is set
// (an aspect ratio that is one, a spinner's or slider's value by the client's rule): it reads, writes
// out and tells its default through the library's property; what a value set does is the subclass's.
#include <CEGUI/Property.h>
#include <CEGUI/Window.h>

namespace CEGUI {

class WrappedLibraryProperty : public Property {
public:
    explicit WrappedLibraryProperty(Property& library)
        : Property(library.getName(), library.getHelp(), "", library.doesWriteXML(), library.getDataType(),
                   library.getOrigin()),
          d_library(library) {}

    bool Wraps(const Property* property) const { return property == &d_library; }
    // Puts this property in the window's list in place of the library's one it wraps; a window whose
    // property of the name is another keeps it.
    void PutIn(Window& window) {
        if (!Wraps(window.getPropertyInstance(getName())))
            return;
        window.removeProperty(getName());
        window.addProperty(this);
    }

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
