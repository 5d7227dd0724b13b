-- Hundreds of timers counting down when their window closes.
tpl = getWindowTemplate('default')
w = createWindow(0, 0, tpl); addWindow(w)
root = getWindowParam(w, 'container')
for i = 1, 300 do
  local e = createWindowElement('timer', 0, 0, 0, 5, 5, tpl)
  addWindowElement(root, e)
  setWindowElementParam(e, 'timeinterval', 100000)
  timerRun(e)
end
