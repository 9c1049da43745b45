#pragma once
// A pointer to a member that a library keeps private, for the few places where the client must reach
// state a library holds without a call to read or change it: a registry to read in place rather than
// copy whole on every check, a reader's state that an element of the client's own must extend, a
// subscription the library gives no call to end. Each use says at its tag why it cannot go through
// the library's public calls; a member the library renames or removes fails the build at its tag.
//
// Why it is legal: access is not checked on the names in an explicit instantiation's template
// arguments, so `template struct privatemember::Reach<Tag, &Class::d_member>;` may name a private
// member. Instantiating `Reach` defines the friend `Get(Key<Tag>)`, which returns that pointer; `Key`
// declares it, so argument-dependent lookup finds it wherever `Pointer<Tag>()` is called. Nothing is
// read at start-up: the pointer is a constant of the function.
//
// Use: an empty tag in an anonymous namespace (one tag a member: a tag given two members does not
// compile) and the instantiation beside it, both outside any named namespace, since an explicit
// instantiation stands in a namespace that encloses its template:
//
//     namespace {
//     struct ReaderFont {};
//     }
//     template struct privatemember::Reach<ReaderFont, &CEGUI::Font_xmlHandler::d_font>;
//
// then `reader.*privatemember::Pointer<ReaderFont>()`, below it: a tag read before its instantiation
// does not compile.

namespace privatemember {

template <typename Tag>
struct Key {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// Meant: one plain function a tag, defined by that tag's Reach.
#pragma GCC diagnostic ignored "-Wnon-template-friend"
#endif
    friend auto Get(Key);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

template <typename Tag, auto Member>
struct Reach {
    friend auto Get(Key<Tag>) { return Member; }
};

// The pointer to the member that Tag's Reach names.
template <typename Tag>
auto Pointer() {
    return Get(Key<Tag>());
}

}  // namespace privatemember
