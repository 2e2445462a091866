// A framebuffer of one's own through which a rectangle of the current draw
// framebuffer is copied to another place of it: GL leaves a blit between
// overlapping rectangles of one framebuffer undefined, two blits through
// this scratch buffer are not. The buffer belongs to the context that was
// current when it was made: only that context deletes it, and it is
// forgotten once that context is gone.
#pragma once

#include <QPointer>

class QOpenGLContext;

class GLScratchFramebuffer
{
public:
    GLScratchFramebuffer() = default;
    GLScratchFramebuffer(const GLScratchFramebuffer&) = delete;
    GLScratchFramebuffer& operator=(const GLScratchFramebuffer&) = delete;
    ~GLScratchFramebuffer();

    // Copies the rectangle at (x, y) of w x h pixels of the current draw
    // framebuffer (colour only, nearest) so that its corner lands on
    // (toX, toY); the bindings, read buffer and scissor test are left as
    // they were. False without a current context or when no scratch buffer
    // can be made.
    bool Copy(int x, int y, int w, int h, int toX, int toY);
    // Deletes the buffer while its context is current, else forgets it.
    void Release();

private:
    bool Ensure(QOpenGLContext* context, int w, int h);

    QPointer<QOpenGLContext> mContext;
    unsigned int mFramebuffer = 0;
    unsigned int mRenderbuffer = 0;
    int mWidth = 0;
    int mHeight = 0;
};
