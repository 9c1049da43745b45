#pragma once
// A value property of one of the library's widgets that must go through the client's rule for the
// value (a spinner's loop, a slider's steps), where the library's setter is not virtual: a value set
// goes through the client's setter; the rest is the library's property's. Main thread only.
#include "gui/windows/WrappedLibraryProperty.h"

#include <CEGUI/PropertyHelper.h>

namespace CEGUI {

template <typename T>
class RoutedValueProperty : public WrappedLibraryProperty {
public:
    using Setter = void (*)(Window*, T);
    RoutedValueProperty(Property& library, Setter set) : WrappedLibraryProperty(library), d_set(set) {}

    void set(PropertyReceiver* receiver, const String& value) override {
        d_set(static_cast<Window*>(receiver), PropertyHelper<T>::fromString(value));
    }
    Property* clone() const override { return new RoutedValueProperty(*this); }

private:
    Setter d_set;
};

// The routed property of `name` for the windows of one class (`Tag`), made from the first window's
// (the library defines a class's properties once for all its windows), put in the window's list.
template <typename T, typename Tag>
void RouteValueProperty(Window& window, const String& name, typename RoutedValueProperty<T>::Setter set) {
    static RoutedValueProperty<T> routed(*window.getPropertyInstance(name), set);
    routed.PutIn(window);
}

}  // namespace CEGUI
