-- A slider over a range without a lower end, pressed where the window's middle is.
tpl = getWindowTemplate('default')
w = createWindow(0, 0, tpl); setWindowParam(w, 'size', 100, 100); addWindow(w)
root = getWindowParam(w, 'container')
cell = new('float')
for y = 0, 90, 8 do
  local sb = createWindowElement('scrollbar', 0, 0, y, 90, tpl)
  addWindowElement(root, sb)
  setWindowElementParam(sb, 'valueptr', cell)
  setWindowElementParam(sb, 'minvalue', -math.huge)
  setWindowElementParam(sb, 'maxvalue', 1)
end
