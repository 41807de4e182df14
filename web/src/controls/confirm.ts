// Asking the user before something that cannot be undone. One question at a time: a newer
// question answers the older one "no", so nothing waits forever behind a replaced dialog.

import { signal } from "@preact/signals";

export interface Confirmation {
  title: string;
  message: string;
  confirmLabel: string;
  answer: (yes: boolean) => void;
}

export const pendingConfirmation = signal<Confirmation | null>(null);

export function askConfirm(title: string, message: string, confirmLabel: string): Promise<boolean> {
  pendingConfirmation.peek()?.answer(false);
  return new Promise((resolve) => {
    const answer = (yes: boolean) => {
      if (pendingConfirmation.peek()?.answer === answer) pendingConfirmation.value = null;
      resolve(yes);
    };
    pendingConfirmation.value = { title, message, confirmLabel, answer };
  });
}
