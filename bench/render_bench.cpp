// Frames per second of a full 800 by 600 frame through each graphics interface:
// the window covered with 32 by 32 sprites, a few hundred glyphs (half of them
// bordered) and the light map's 18 by 14 grid multiplied over it.
//
// Usage: render_bench [seconds per interface]   (default 3)
// OpenGL needs a display (xvfb-run -a); Direct3D runs anywhere, also with
// SDL_VIDEODRIVER=offscreen.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "media/ad2d.h"
#include "platform/d3d9/d3d9.h"

namespace {

const int WIDTH = 800;
const int HEIGHT = 600;
const int GRID_X = 18;
const int GRID_Y = 14;
// Lines of text at the main loop's text size.
const int TEXT_LINES = 12;
const char* line = "Velmora: 1234 gold, 56 platinum, a bow!";

struct Scene {
	AD2D_Image sprite;
	AD2D_Font font;
	std::vector<uint32_t> light;
};

void MakeScene(Scene& scene) {
	// A sprite with an opaque body, a soft edge and transparent corners.
	std::vector<unsigned char> pixels(32 * 32 * 4);
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++) {
			unsigned char* p = &pixels[(y * 32 + x) * 4];
			int dx = x - 16, dy = y - 16, d = dx * dx + dy * dy;
			p[0] = (unsigned char)(x * 8);
			p[1] = (unsigned char)(y * 8);
			p[2] = (unsigned char)(128 + dx * 4);
			p[3] = d < 144 ? 255 : (d < 256 ? 128 : 0);
		}
	scene.sprite.Create(32, 32, pixels.data());

	// A font of 16 by 16 cells with a checkered glyph in each.
	std::vector<unsigned char> glyphs(256 * 256 * 4);
	for (int y = 0; y < 256; y++)
		for (int x = 0; x < 256; x++) {
			unsigned char* p = &glyphs[(y * 256 + x) * 4];
			p[0] = p[1] = p[2] = 255;
			p[3] = ((x / 2 + y / 3) % 3 == 0 && x % 16 < 9) ? 255 : 0;
		}
	scene.font.Create(256, 256, glyphs.data());
	unsigned char* widths = new unsigned char[512];
	for (int c = 0; c < 256; c++) {
		widths[c * 2] = (c >= 32 && c < 128) ? 9 : 0;
		widths[c * 2 + 1] = 0;
	}
	scene.font.ReadWidthMap_(widths, 512);

	scene.light.resize((GRID_X + 1) * (GRID_Y + 1));
	for (size_t i = 0; i < scene.light.size(); i++) {
		uint32_t level = (uint32_t)(96 + (i * 37) % 160);
		scene.light[i] = level << 16 | (level * 3 / 4) << 8 | (level / 2);
	}
}

// The light map as it is drawn over the scene: one batch of 18 by 14 cells
// whose corners carry the grid's colours, multiplied over what is there.
void DrawLightGrid(AD2D_Window& renderer, const Scene& scene) {
	float cellW = (float)WIDTH / GRID_X, cellH = (float)HEIGHT / GRID_Y;
	AD2D_Window::SetBlendFunc(BLEND_ZERO, BLEND_SRCCOLOR);
	if (AD2D_Window::_mode == API_OPENGL) {
		glDisable(GL_TEXTURE_2D);
		glBegin(GL_QUADS);
		for (int j = 0; j < GRID_Y; j++)
			for (int i = 0; i < GRID_X; i++) {
				const int corners[4][2] = { { i, j }, { i + 1, j }, { i + 1, j + 1 }, { i, j + 1 } };
				for (const int* c : corners) {
					uint32_t color = scene.light[c[1] * (GRID_X + 1) + c[0]];
					glColor4f(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f, 1.0f);
					glVertex2f(c[0] * cellW, c[1] * cellH);
				}
			}
		glEnd();
		glEnable(GL_TEXTURE_2D);
		glColor4f(1, 1, 1, 1);
	} else {
		IDirect3DDevice9* device = renderer.GetD3DDEV();
		IDirect3DVertexBuffer9* buffer = renderer.GetD3DVB();
		D3DCUSTOMVERTEX* vertices = NULL;
		if (SUCCEEDED(buffer->Lock(0, GRID_X * GRID_Y * 6 * sizeof(D3DCUSTOMVERTEX), (void**)&vertices, 0))) {
			size_t n = 0;
			for (int j = 0; j < GRID_Y; j++)
				for (int i = 0; i < GRID_X; i++) {
					const int corners[6][2] = { { i, j }, { i + 1, j }, { i + 1, j + 1 }, { i, j }, { i + 1, j + 1 }, { i, j + 1 } };
					for (const int* c : corners) {
						D3DCUSTOMVERTEX& v = vertices[n++];
						v.x = c[0] * cellW;
						v.y = c[1] * cellH;
						v.z = 0.0f;
						v.rhw = 1.0f;
						v.color = 0xFF000000u | scene.light[c[1] * (GRID_X + 1) + c[0]];
						v.u = v.v = 0.0f;
					}
				}
			buffer->Unlock();
			device->SetTexture(0, NULL);
			device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, GRID_X * GRID_Y * 2);
		}
	}
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
}

void DrawFrame(AD2D_Window& renderer, Scene& scene) {
	renderer.ClearBuffers();
	AD2D_Window::SetColor(1, 1, 1, 1);
	for (int y = 0; y < HEIGHT; y += 32)
		for (int x = 0; x < WIDTH; x += 32)
			renderer.PutImage(x, y, scene.sprite);

	for (int i = 0; i < TEXT_LINES; i++)
		renderer.Print(20.0f, 40.0f + i * 40.0f, 12.0f, scene.font, line, i % 2 == 0);

	DrawLightGrid(renderer, scene);
	renderer.SwapBuffers();
}

// Frames per second for one interface, or a negative number when it cannot be set up.
double Measure(APIMode mode, double seconds) {
	Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
	SDL_Window* window = SDL_CreateWindow("render bench", 0, 0, WIDTH, HEIGHT, flags);
	if (!window)
		return -1.0;

	double fps = -1.0;
	{
		HWND hWnd = window;
		AD2D_Window renderer;
		// A renderer that falls back to the other interface does not count.
		if (renderer.Create(hWnd, 0, 0, WIDTH, HEIGHT, 32, mode) && AD2D_Window::_mode == mode) {
			if (mode == API_OPENGL)
				SDL_GL_SetSwapInterval(0);
			renderer.SetViewport(0, 0, WIDTH, HEIGHT);
			Scene* scene = new Scene();
			MakeScene(*scene);
			DrawFrame(renderer, *scene);

			int frames = 0;
			std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
			double elapsed = 0.0;
			while (elapsed < seconds) {
				DrawFrame(renderer, *scene);
				frames++;
				elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			}
			fps = frames / elapsed;
			delete scene;
		}
	}
	AD2D_Window::_mode = API_OPENGL;
	SDL_DestroyWindow(window);
	return fps;
}

}

int main(int argc, char** argv) {
	double seconds = argc > 1 ? atof(argv[1]) : 3.0;
	if (!(seconds > 0.0))
		seconds = 3.0;
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		fprintf(stderr, "No video: %s\n", SDL_GetError());
		return 1;
	}

	printf("Full %dx%d frame: %d sprites of 32x32, %d glyphs, a %dx%d light grid\n",
		WIDTH, HEIGHT, ((WIDTH + 31) / 32) * ((HEIGHT + 31) / 32), TEXT_LINES * (int)strlen(line), GRID_X, GRID_Y);
	const APIMode modes[2] = { API_OPENGL, API_DIRECT3D };
	for (APIMode mode : modes) {
		double fps = Measure(mode, seconds);
		const char* name = mode == API_OPENGL ? "OpenGL" : "Direct3D";
		if (fps < 0.0)
			printf("%-9s not available here\n", name);
		else
			printf("%-9s %8.1f frames per second\n", name, fps);
		fflush(stdout);
	}
	SDL_Quit();
	return 0;
}
