/*
 * Times a fixed two-pass frame in an SDL window and OpenGL context of its own. Each frame fills
 * part of an offscreen texture with a repeated tile, stretches that part over the window,
 * multiplies a colour over it and swaps. The setup is done once, untimed frames follow, and then
 * single frames are timed until enough processor time is spent.
 */
#include "least_gl_frame.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "cpu_clock.h"

namespace {

const int SCENE_TEXTURE = 512;
const int TILE = 32;

GLuint MakeTexture(int size, const void* pixels) {
	GLuint texture = 0;
	glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	// The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
	// incomplete and not sampled.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
	return texture;
}

void Quad(float width, float height, float u, float v) {
	glBegin(GL_QUADS);
	glTexCoord2f(0.0f, 0.0f);
	glVertex2f(0.0f, 0.0f);
	glTexCoord2f(u, 0.0f);
	glVertex2f(width, 0.0f);
	glTexCoord2f(u, v);
	glVertex2f(width, height);
	glTexCoord2f(0.0f, v);
	glVertex2f(0.0f, height);
	glEnd();
}

// With down false, y = 0 is the bottom edge, which matches glScissor's lower-left origin, so the
// scissor box and the scene quad cover the same pixels. With down true, y = 0 is the top edge of
// the window.
void Project(int width, int height, bool down) {
	glViewport(0, 0, width, height);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	if (down)
		glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
	else
		glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

}

double bench::LeastOpenGLFrame(int width, int height, int sceneWidth, int sceneHeight, double seconds) {
	SDL_Window* window = SDL_CreateWindow("least frame", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
	if (!window)
		return -1.0;
	SDL_GLContext context = SDL_GL_CreateContext(window);
	if (!context) {
		SDL_DestroyWindow(window);
		return -1.0;
	}
	SDL_GL_SetSwapInterval(0);

	// A ground tile, repeated over the scene.
	std::vector<unsigned char> tile((size_t)TILE * TILE * 4);
	// A tile row is 128 bytes, so i >> 7 is the row number and shifts the pattern by one each row:
	// byte 0 is 0, byte 128 is 896 + 1, kept as 129.
	for (size_t i = 0; i < tile.size(); i++)
		tile[i] = (unsigned char)(i * 7 + (i >> 7));
	GLuint ground = MakeTexture(TILE, tile.data());
	GLuint scene = MakeTexture(SCENE_TEXTURE, NULL);
	GLuint framebuffer = 0;
	glGenFramebuffers(1, &framebuffer);
	glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
	glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene, 0);
	bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	glDisable(GL_BLEND);
	glEnable(GL_TEXTURE_2D);

	auto frame = [&]() {
		glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
		Project(SCENE_TEXTURE, SCENE_TEXTURE, false);
		glScissor(0, 0, sceneWidth, sceneHeight);
		glEnable(GL_SCISSOR_TEST);
		glClear(GL_COLOR_BUFFER_BIT);
		glBindTexture(GL_TEXTURE_2D, ground);
		Quad((float)sceneWidth, (float)sceneHeight, (float)sceneWidth / TILE, (float)sceneHeight / TILE);
		glDisable(GL_SCISSOR_TEST);
		glBindFramebuffer(GL_FRAMEBUFFER, 0);
		Project(width, height, true);
		glBindTexture(GL_TEXTURE_2D, scene);
		// Only the drawn corner of the texture is stretched: a scene 481 wide ends at u = 481 /
		// 512, about 0.94.
		Quad((float)width, (float)height, (float)sceneWidth / SCENE_TEXTURE, (float)sceneHeight / SCENE_TEXTURE);
		// The night's light multiplied over the scene as the window shows it.
		glDisable(GL_TEXTURE_2D);
		glEnable(GL_BLEND);
		glBlendFunc(GL_ZERO, GL_SRC_COLOR);
		glColor4f(0.5f, 0.45f, 0.4f, 1.0f);
		Quad((float)(sceneWidth - 1), (float)(sceneHeight - 1), 0.0f, 0.0f);
		// The current colour also tints textured quads, so without white here the next frame would
		// come out darkened.
		glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
		glDisable(GL_BLEND);
		glEnable(GL_TEXTURE_2D);
		SDL_GL_SwapWindow(window);
	};

	double result = -1.0;
	if (complete && glGetError() == GL_NO_ERROR) {
		for (int i = 0; i < 20; i++)
			frame();
		// Waits for the warm-up frames, so that their pending work is not charged to the first
		// timed one.
		glFinish();
		std::vector<double> times;
		double spent = 0.0;
		// The budget counts processor time, not time by the clock, and at least three frames are
		// timed however small it is.
		while (spent < seconds || times.size() < 3) {
			double start = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
			frame();
			times.push_back(bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start);
			spent += times.back();
		}
		std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
		result = times[times.size() / 2];
	}
	glDeleteFramebuffers(1, &framebuffer);
	glDeleteTextures(1, &scene);
	glDeleteTextures(1, &ground);
	SDL_GL_DeleteContext(context);
	SDL_DestroyWindow(window);
	return result;
}
