#ifndef __COLOR_H_
#define __COLOR_H_

// A colour with four components meant to lie between 0 and 1.
struct COLOR {
	float r, g, b, a;

	COLOR() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) { }
	COLOR(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) { }
};

#endif
