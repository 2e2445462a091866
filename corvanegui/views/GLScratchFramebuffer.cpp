/*
 * Moves a rectangle of the bound draw framebuffer by two blits through a framebuffer backed by a
 * renderbuffer. Copy asks Ensure for a scratch buffer that is large enough and belongs to the
 * current context, then blits into its lower-left corner and back out. Ensure replaces a buffer
 * through Release, so one object holds at most one buffer, for one context at a time.
 */
#include "GLScratchFramebuffer.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>

GLScratchFramebuffer::~GLScratchFramebuffer()
{
    Release();
}

void GLScratchFramebuffer::Release()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    // Framebuffers are not shared between contexts: only the very one that
    // made it may delete it. Gone with its context, or out of reach, it is
    // forgotten.
    if (mContext && current == mContext) {
        QOpenGLExtraFunctions* f = current->extraFunctions();
        if (mFramebuffer)
            f->glDeleteFramebuffers(1, &mFramebuffer);
        if (mRenderbuffer)
            f->glDeleteRenderbuffers(1, &mRenderbuffer);
    }
    mFramebuffer = 0;
    mRenderbuffer = 0;
    mWidth = 0;
    mHeight = 0;
    mContext.clear();
}

// The context passed must be current, as its functions are called straight away. The buffer only
// grows while the context stays the same: after 100 x 50, a request for 40 x 80 makes it 100 x 80,
// so alternating shapes do not rebuild it each time.
bool GLScratchFramebuffer::Ensure(QOpenGLContext* context, int w, int h)
{
    if (mFramebuffer && context == mContext && w <= mWidth && h <= mHeight)
        return true;
    // Worked out before Release, which sets the old size to 0.
    const int width = context == mContext ? std::max(w, mWidth) : w;
    const int height = context == mContext ? std::max(h, mHeight) : h;
    Release();
    QOpenGLExtraFunctions* f = context->extraFunctions();
    GLint drawFb = 0, readFb = 0, renderbuffer = 0;
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    f->glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    f->glGenRenderbuffers(1, &mRenderbuffer);
    f->glBindRenderbuffer(GL_RENDERBUFFER, mRenderbuffer);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    f->glGenFramebuffers(1, &mFramebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mRenderbuffer);
    const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb));
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb));
    mContext = context;
    mWidth = width;
    mHeight = height;
    // mContext is set before this, since Release deletes the names only when it matches the
    // current context.
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

bool GLScratchFramebuffer::Copy(int x, int y, int w, int h, int toX, int toY)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || w <= 0 || h <= 0 || !Ensure(context, w, h))
        return false;
    QOpenGLExtraFunctions* f = context->extraFunctions();
    GLint drawFb = 0, readFb = 0, drawBuffer = GL_BACK, readBuffer = GL_BACK, ownReadBuffer = GL_BACK;
    f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    f->glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    f->glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    const GLboolean scissor = f->glIsEnabled(GL_SCISSOR_TEST);
    // A scissor box would clip the blits.
    f->glDisable(GL_SCISSOR_TEST);

    // Out of the buffer being drawn into, the back buffer of a window alike.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawFb));
    // The read buffer is state of each framebuffer, so this one's own choice is saved and put back
    // before another is bound; the caller's is restored at the end.
    f->glGetIntegerv(GL_READ_BUFFER, &ownReadBuffer);
    f->glReadBuffer(GLenum(drawBuffer));
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFramebuffer);
    f->glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f->glReadBuffer(GLenum(ownReadBuffer));

    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffer);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb));
    f->glBlitFramebuffer(0, 0, w, h, toX, toY, toX + w, toY + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb));
    f->glReadBuffer(GLenum(readBuffer));
    if (scissor)
        f->glEnable(GL_SCISSOR_TEST);
    return true;
}
