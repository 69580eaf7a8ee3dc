export { Button, Spinner, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { TextInput, type TextInputProps } from './TextInput';
export { Card, type CardProps } from './Card';
export { Logo } from './Logo';
export { ProgressBar, type ProgressBarProps, type ThemeColor } from './ProgressBar';
export { PopupDialog, type PopupDialogProps, type PopupRequest } from './PopupDialog';
export { FadeIn, Grow, SlideUp } from './Appear';
export { PathLine } from './PathLine';
export { sleep } from './sleep';
