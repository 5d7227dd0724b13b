#ifndef __PLATFORM_D3DX9_H_
#define __PLATFORM_D3DX9_H_

#include "platform/d3d9/d3d9.h"

// The helpers over the device that the renderer uses: texture creation, lines
// with a width, the matrices of rotated images and saving a picture.

struct D3DXVECTOR2 {
	float x;
	float y;

	D3DXVECTOR2() : x(0.0f), y(0.0f) { }
	D3DXVECTOR2(float x, float y) : x(x), y(y) { }
};

struct D3DXVECTOR3 {
	float x;
	float y;
	float z;

	D3DXVECTOR3() : x(0.0f), y(0.0f), z(0.0f) { }
	D3DXVECTOR3(float x, float y, float z) : x(x), y(y), z(z) { }
};

struct D3DXVECTOR4 {
	float x;
	float y;
	float z;
	float w;

	D3DXVECTOR4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) { }
	D3DXVECTOR4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) { }
};

// A 4 by 4 matrix for row vectors: a point p becomes p * M.
struct D3DXMATRIX {
	union {
		struct {
			float _11, _12, _13, _14;
			float _21, _22, _23, _24;
			float _31, _32, _33, _34;
			float _41, _42, _43, _44;
		};
		float m[4][4];
	};

	D3DXMATRIX();
	D3DXMATRIX operator*(const D3DXMATRIX& other) const;
};

// Rotation about z by angle radians: with y pointing down on the screen,
// positive angles turn clockwise.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float Angle);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z);
// pM1 first, then pM2. pOut may be one of the inputs.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// (x, y, 0, 1) * M.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// (x, y, 0, 1) * M, divided by the resulting w.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) * M, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);

enum D3DXIMAGE_FILEFORMAT {
	D3DXIFF_BMP = 0,
	D3DXIFF_JPG = 1,
	D3DXIFF_PNG = 3,
};

struct PALETTEENTRY;

// Writes the surface (or the part pSrcRect gives) as a JPEG file of quality 90.
// Other file formats are not available.
HRESULT D3DXSaveSurfaceToFileA(const char* pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface, const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect);

// Draws lines of a width on a device: each segment is a rectangle of that width
// centred on it, blended over the render target with the colour's alpha.
class ID3DXLine : public D3D9Object {
public:
	HRESULT SetWidth(float fWidth);
	float GetWidth();
	HRESULT Begin();
	// Draws the strip through the points; calls Begin and End itself when needed.
	HRESULT Draw(const D3DXVECTOR2* pVertexList, DWORD dwVertexListCount, D3DCOLOR Color);
	HRESULT End();

private:
	friend HRESULT D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine);

	explicit ID3DXLine(IDirect3DDevice9* device);
	~ID3DXLine();

	IDirect3DDevice9* device;
	float width;
	bool begun;
	// The device states Begin replaces and End gives back.
	DWORD savedBlendEnable;
	DWORD savedSrcBlend;
	DWORD savedDestBlend;
	DWORD savedCullMode;
	IDirect3DBaseTexture9* savedTexture;
};

typedef ID3DXLine* LPD3DXLINE;

HRESULT D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine);

#endif
