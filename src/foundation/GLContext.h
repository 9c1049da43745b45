#pragma once
// The four calls that wrap the platform's OpenGL ES contexts, so that the Direct3D 9 layer can
// give each loading thread its own context in the main context's share group. Contexts are EGL
// contexts (EGLContext handles passed as void*); a thread makes one current without a surface.

// Stores the context current on the calling thread (null when none) in *out. Returns 1.
int GetCurrentGLContext(void* unused0, void* unused1, void* unused2, void** out);
// Creates a new OpenGL ES 2.0 context sharing objects with `context` and stores it in *out (the
// caller owns it). Returns 0 when `context` or `out` is null or the context cannot be made.
int CreateSharedGLContext(void* unused0, void* unused1, void* context, void** out);
// Makes `context` current on the calling thread without a surface (null releases the current one).
// Returns 1 on success, 0 on failure.
int MakeGLContextCurrent(void* unused0, void* unused1, void* context);
// Presenting is done by the GL view after the frame: nothing to do. Returns 1.
int SwapGLBuffers(void* unused0, void* unused1);

// The EGL display the helpers work on. The platform's GL view registers the display of the main
// context; without a registration the display current on the calling thread is taken.
void SetGLContextDisplay(void* eglDisplay);
void* GetGLContextDisplay();
// Destroys a context made by CreateSharedGLContext (it must not be current on another thread).
void DestroySharedGLContext(void* context);
