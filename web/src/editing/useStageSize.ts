// The stage's size in layout pixels, for the controls that float on it.

import { useLayoutEffect, useState, type MutableRef } from "preact/hooks";

/** Size of the element's parent (the stage), kept current as the editor is resized. */
export function useStageSize(child: MutableRef<HTMLElement | null>, active = true): { width: number; height: number } | null {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const stage = child.current?.parentElement;
    if (!active || !stage) return;
    const measure = () =>
      setSize((old) => (old && old.width === stage.clientWidth && old.height === stage.clientHeight ? old : { width: stage.clientWidth, height: stage.clientHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [active]);
  return size;
}
