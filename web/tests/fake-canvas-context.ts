// The canvas of the Instagram card's tests: jsdom draws nothing.

/** A 2D context that measures every character as half its font size and records drawing. */
export class FakeContext {
  fillStyle = "";
  font = "10px x";
  textAlign = "left";
  direction = "ltr";
  textBaseline = "alphabetic";
  imageSmoothingEnabled = false;
  imageSmoothingQuality = "low";
  rects: Array<{ style: string; x: number; y: number; w: number; h: number }> = [];
  texts: Array<{ text: string; x: number; y: number; font: string; align: string; style: string }> =
    [];
  images: Array<{ x: number; y: number; w: number; h: number }> = [];
  private size() {
    return Number(/(\d+)px/.exec(this.font)![1]);
  }
  measureText(text: string) {
    return { width: text.length * this.size() * 0.5 };
  }
  fillRect(x: number, y: number, w: number, h: number) {
    this.rects.push({ style: this.fillStyle, x, y, w, h });
  }
  fillText(text: string, x: number, y: number) {
    const { font, textAlign: align, fillStyle: style } = this;
    this.texts.push({ text, x, y, font, align, style });
  }
  drawImage(_image: unknown, x: number, y: number, w: number, h: number) {
    this.images.push({ x, y, w, h });
  }
  save() {}
  restore() {}
  beginPath() {}
  rect() {}
  clip() {}
}
