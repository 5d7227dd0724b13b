/*
 * Implements a few D3DX helpers over the device: matrix and vector arithmetic, texture creation,
 * JPEG output of a surface and lines with a width. The matrix and vector functions write through
 * pOut and return it, or NULL if a pointer is null. A line swaps in its own device states in Begin
 * and puts the old ones back in End, holding the device lock between, so each successful Begin
 * needs its End.
 */
#include "platform/d3d9/d3dx9.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <gd.h>

#include "core/allocator.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/raster.h"
#include "platform/whole_file.h"

// All zeros, not the identity; Identity relies on this and sets only the diagonal.
D3DXMATRIX::D3DXMATRIX() {
	memset(m, 0, sizeof(m));
}

// The product is built in a local, so D3DXMatrixMultiply may write over one of its inputs. With
// row vectors the left matrix acts first.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
	D3DXMATRIX out;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			out.m[r][c] = m[r][0] * other.m[0][c] + m[r][1] * other.m[1][c] + m[r][2] * other.m[2][c] + m[r][3] * other.m[3][c];
	return out;
}

static void Identity(D3DXMATRIX* pOut) {
	*pOut = D3DXMATRIX();
	pOut->_11 = pOut->_22 = pOut->_33 = pOut->_44 = 1.0f;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float Angle) {
	if (!pOut)
		return NULL;
	Identity(pOut);
	float c = std::cos(Angle);
	float s = std::sin(Angle);
	// A quarter turn has c = 0 and s = 1, so (1, 0) becomes (0, 1), which is downwards on the
	// screen.
	pOut->_11 = c;
	pOut->_12 = s;
	pOut->_21 = -s;
	pOut->_22 = c;
	return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z) {
	if (!pOut)
		return NULL;
	Identity(pOut);
	// The offset sits in the fourth row, which a point's implied 1 multiplies: (5, 5) moved by
	// (10, -2) gives (15, 3).
	pOut->_41 = x;
	pOut->_42 = y;
	pOut->_43 = z;
	return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
	if (!pOut || !pM1 || !pM2)
		return NULL;
	*pOut = (*pM1) * (*pM2);
	return pOut;
}

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM) {
	if (!pOut || !pV || !pM)
		return NULL;
	float x = pV->x, y = pV->y;
	pOut->x = x * pM->_11 + y * pM->_21 + pM->_41;
	pOut->y = x * pM->_12 + y * pM->_22 + pM->_42;
	pOut->z = x * pM->_13 + y * pM->_23 + pM->_43;
	pOut->w = x * pM->_14 + y * pM->_24 + pM->_44;
	return pOut;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM) {
	if (!pOut || !pV || !pM)
		return NULL;
	// The local result lets pOut and pV be the same vector.
	D3DXVECTOR4 out;
	D3DXVec2Transform(&out, pV, pM);
	// Rotations, translations and their products keep the fourth column at 0, 0, 0, 1, so w is 1
	// for them.
	pOut->x = out.x / out.w;
	pOut->y = out.y / out.w;
	return pOut;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
	if (!pOut || !pV || !pM)
		return NULL;
	// Copied before pOut is written, so the vector may be transformed in place.
	float x = pV->x, y = pV->y, z = pV->z;
	float w = x * pM->_14 + y * pM->_24 + z * pM->_34 + pM->_44;
	pOut->x = (x * pM->_11 + y * pM->_21 + z * pM->_31 + pM->_41) / w;
	pOut->y = (x * pM->_12 + y * pM->_22 + z * pM->_32 + pM->_42) / w;
	pOut->z = (x * pM->_13 + y * pM->_23 + z * pM->_33 + pM->_43) / w;
	return pOut;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture) {
	if (!pDevice || !ppTexture)
		return D3DERR_INVALIDCALL;
	// A whole chain (0) is never drawn from here: one level serves.
	if (MipLevels == 0)
		MipLevels = 1;
	return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, NULL);
}

HRESULT D3DXSaveSurfaceToFileA(const char* pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*, const RECT* pSrcRect) {
	if (!pDestFile || !pSrcSurface || DestFormat != D3DXIFF_JPG)
		return D3DERR_INVALIDCALL;

	// Declared outside the block so that encoding and writing happen after the surface lock is
	// released.
	gdImagePtr image = NULL;
	{
		// Draws can be kept back from a surface's pixels, so this comes before they are read.
		d3d9::Batch::Settle(pSrcSurface);
		d3d9::ObjectLockHold lockClass(*d3d9::Access::SurfaceLock(pSrcSurface));
		d3d9::Picture picture = d3d9::Access::SurfacePicture(pSrcSurface);
		RECT rect = { 0, 0, picture.width, picture.height };
		if (pSrcRect) {
			rect = *pSrcRect;
			// Right and bottom are exclusive. An empty rectangle or one reaching outside the
			// picture is refused, not clipped: 800 is a valid right edge for a width of 800, 801
			// is not.
			if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
				rect.right > picture.width || rect.bottom > picture.height)
				return D3DERR_INVALIDCALL;
		}
		image = gdImageCreateTrueColor(rect.right - rect.left, rect.bottom - rect.top);
		if (!image)
			return E_OUTOFMEMORY;
		for (LONG y = rect.top; y < rect.bottom; y++) {
			for (LONG x = rect.left; x < rect.right; x++) {
				const uint8_t* at = picture.bits + (size_t)y * picture.pitch + (size_t)x * 4;
				// Memory order B, G, R, A, or R, G, B, A for the swapped format.
				int r = picture.swapRB ? at[0] : at[2];
				int g = at[1];
				int b = picture.swapRB ? at[2] : at[0];
				gdImageSetPixel(image, x - rect.left, y - rect.top, gdTrueColor(r, g, b));
			}
		}
	}

	int size = 0;
	void* jpeg = gdImageJpegPtr(image, &size, 90);
	gdImageDestroy(image);
	// The file takes its name only once it is whole.
	bool written = jpeg && size > 0 && WriteWholeFile(pDestFile, jpeg, (size_t)size);
	// gd allocated the buffer, so gd frees it, whether or not the write succeeded.
	if (jpeg)
		gdFree(jpeg);
	return written ? D3D_OK : E_FAIL;
}


ID3DXLine::ID3DXLine(IDirect3DDevice9* device) :
	device(device), width(1.0f), begun(false),
	savedBlendEnable(0), savedSrcBlend(0), savedDestBlend(0), savedCullMode(0), savedTexture(NULL) {
	device->AddRef();
}

ID3DXLine::~ID3DXLine() {
	// Destroying a begun line must still restore the states and unlock the device, while the
	// device reference is held.
	if (begun)
		End();
	device->Release();
}

HRESULT D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine) {
	if (!pDevice || !ppLine)
		return D3DERR_INVALIDCALL;
	*ppLine = new(M_PLACE) ID3DXLine(pDevice);
	return D3D_OK;
}

HRESULT ID3DXLine::SetWidth(float fWidth) {
	// The negated comparison also refuses NaN. A refused width leaves the old one in place.
	if (!(fWidth > 0.0f) || !std::isfinite(fWidth))
		return D3DERR_INVALIDCALL;
	width = fWidth;
	return D3D_OK;
}

float ID3DXLine::GetWidth() {
	return width;
}

HRESULT ID3DXLine::Begin() {
	// A second Begin would save the line's own states over the caller's.
	if (begun)
		return D3DERR_INVALIDCALL;
	// The device lock is held from Begin to End so that no other thread's
	// drawing sees the line's states.
	d3d9::Access::DeviceLock(device)->lock();
	device->GetRenderState(D3DRS_ALPHABLENDENABLE, &savedBlendEnable);
	device->GetRenderState(D3DRS_SRCBLEND, &savedSrcBlend);
	device->GetRenderState(D3DRS_DESTBLEND, &savedDestBlend);
	device->GetRenderState(D3DRS_CULLMODE, &savedCullMode);
	device->GetTexture(0, &savedTexture);
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
	device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
	device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
	// The corners built in Draw run counterclockwise on the screen, which Direct3D culls by
	// default.
	device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
	device->SetTexture(0, NULL);
	begun = true;
	return D3D_OK;
}

HRESULT ID3DXLine::Draw(const D3DXVECTOR2* pVertexList, DWORD dwVertexListCount, D3DCOLOR Color) {
	if (!pVertexList || dwVertexListCount < 2)
		return D3DERR_INVALIDCALL;
	// Inside a caller's Begin and End the states are already set, so several strips can share one
	// pair.
	bool ownBegin = !begun;
	if (ownBegin)
		Begin();

	HRESULT result = D3D_OK;
	float half = width / 2.0f;
	for (DWORD i = 0; i + 1 < dwVertexListCount; i++) {
		const D3DXVECTOR2& p = pVertexList[i];
		const D3DXVECTOR2& q = pVertexList[i + 1];
		float dx = q.x - p.x;
		float dy = q.y - p.y;
		float length = std::sqrt(dx * dx + dy * dy);
		// Repeated points have no direction and would divide by zero; NaN and infinite lengths are
		// skipped too.
		if (!(length > 0.0f) || !std::isfinite(length))
			continue;
		// The normal scaled to half the width: a segment along an axis stays
		// an axis-aligned rectangle.
		float nx = -dy / length * half;
		// Width 4 from (0, 0) to (10, 0) gives the normal (0, 2) and corners (0, 2), (10, 2), (10,
		// -2), (0, -2).
		float ny = dx / length * half;
		d3d9::Vertex corner[4];
		const float xs[4] = { p.x + nx, q.x + nx, q.x - nx, p.x - nx };
		const float ys[4] = { p.y + ny, q.y + ny, q.y - ny, p.y - ny };
		for (int k = 0; k < 4; k++) {
			corner[k].x = xs[k];
			corner[k].y = ys[k];
			corner[k].color = Color;
			corner[k].u = 0.0f;
			corner[k].v = 0.0f;
		}
		const d3d9::Vertex triangles[6] = { corner[0], corner[1], corner[2], corner[0], corner[2], corner[3] };
		// A failure does not stop the remaining segments; the last one is returned, after End has
		// run if Draw began the line itself.
		HRESULT hr = d3d9::Access::DrawTriangles(device, triangles, 2);
		if (FAILED(hr))
			result = hr;
	}

	if (ownBegin)
		End();
	return result;
}

HRESULT ID3DXLine::End() {
	if (!begun)
		return D3DERR_INVALIDCALL;
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, savedBlendEnable);
	device->SetRenderState(D3DRS_SRCBLEND, savedSrcBlend);
	device->SetRenderState(D3DRS_DESTBLEND, savedDestBlend);
	device->SetRenderState(D3DRS_CULLMODE, savedCullMode);
	device->SetTexture(0, savedTexture);
	// Drops the reference GetTexture took in Begin, only after the texture is set on the device
	// again.
	if (savedTexture)
		savedTexture->Release();
	savedTexture = NULL;
	begun = false;
	// Unlocked last, so other threads find the old states back in place.
	d3d9::Access::DeviceLock(device)->unlock();
	return D3D_OK;
}
