#ifndef __BENCH_LEAST_GL_FRAME_H_
#define __BENCH_LEAST_GL_FRAME_H_

namespace bench {

// The least work any game frame asks of OpenGL: the scene's picture (sceneWidth by
// sceneHeight pixels of a 512 by 512 texture) cleared and covered once by one textured
// quad, the window (width by height) covered once by one textured quad showing it,
// no blending, and the frame shown. Returns the median processor time of a frame
// over every thread of the process (the rasterizer's included), or a negative number
// when OpenGL cannot be set up.
double LeastOpenGLFrame(int width, int height, int sceneWidth, int sceneHeight, double seconds);

}

#endif
